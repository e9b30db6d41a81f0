#pragma once
// Reports, on every frame of its mode, the configured fingertips of each hand that faces the
// camera, for the on-screen keyboard to highlight the keys under them.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class KeyboardActiveEvent : public SimpleGestureEvent {
public:
    KeyboardActiveEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "KeyboardActiveEvent"; }
    void update() override;
    void force_deactivate() override;
    FingertipMap get_landmarks() const;

protected:
    void _check_state() override;

    std::map<std::string, std::vector<std::string>> _required_landmarks;
};

}  // namespace zv
