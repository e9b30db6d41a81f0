#pragma once
// One hand gesture as a click (or press) when it begins and a release when it ends; the
// exclusive variant stays silent while the other hand shows the same gesture.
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

    std::string _gesture_type;
    bool _click_held = false;
    Value _frames_for_press;
};

class SingleHandExclusiveClickPressEvent : public ClickPressEvent {
public:
    explicit SingleHandExclusiveClickPressEvent(const std::string& gesture_type);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "SingleHandExclusiveClickPressEvent"; }

protected:
    void _check_state() override;
};

}  // namespace zv
