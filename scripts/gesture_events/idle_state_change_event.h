#pragma once
// Reports a hand switching between idle (not facing the camera) and active, after a number of
// counted frames; the direction it waits for is fixed when it is built.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class IdleStateChangeEvent : public SimpleGestureEvent {
public:
    explicit IdleStateChangeEvent(bool currently_idle = false);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "IdleStateChangeEvent"; }
    void update() override;

protected:
    void _check_state() override;

    double _n_frames_for_switch;
    long _frame_count = 0;
    bool _currently_idle;
};

}  // namespace zv
