#pragma once
// Reports the palm centre on every frame while the hand faces the camera.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class HandActiveEvent : public SimpleGestureEvent {
public:
    HandActiveEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "HandActiveEvent"; }
    void update() override;

protected:
    void _check_state() override;
};

}  // namespace zv
