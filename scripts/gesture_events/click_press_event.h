#pragma once
// One hand gesture as a click (or press) when it begins and a release when it ends; the
// exclusive variant stays silent while the other hand shows the same gesture, and waits a few
// frames before it presses to see whether the other hand joins in.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class ClickPressEvent : public SimpleGestureEvent {
public:
    explicit ClickPressEvent(const std::string& gesture_type, const NameSet& additional_bodypart_types = {});
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "ClickPressEvent"; }

    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;
    // "click", else "press"; and "release".
    void _press();
    void _release();

    std::string _gesture_type;
    bool _click_held = false;
};

class SingleHandExclusiveClickPressEvent : public ClickPressEvent {
public:
    explicit SingleHandExclusiveClickPressEvent(const std::string& gesture_type);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "SingleHandExclusiveClickPressEvent"; }

    void update() override;

protected:
    void _check_state() override;

private:
    // "events/click_press/frames_for_press": how many frames a pinch is held before it presses.
    // Nobody closes both hands in one frame: a pinch of the other hand meanwhile makes the two a
    // two-hand gesture, which presses nothing. A pinch let go sooner clicks as it ends.
    double _frames_for_press = 0;
    bool _waiting = false;  // the hand's gesture has not pressed yet
};

}  // namespace zv
