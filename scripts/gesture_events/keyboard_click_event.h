#pragma once
// Finger gestures of either hand as clicks of the on-screen keyboard: "click" on every frame of
// a gesture with the time it has been held, "release" once when it ends.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class KeyboardClickEvent : public SimpleGestureEvent {
public:
    KeyboardClickEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "KeyboardClickEvent"; }
    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;
    void initialise_gestures();

    std::map<std::string, std::map<std::string, bool>> _click_held;
};

}  // namespace zv
