#pragma once
// A hand gesture as a touch press; while the other hand shows it too, every frame carries the
// other hand's index fingertip for a second contact.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class TouchPressEvent : public SimpleGestureEvent {
public:
    explicit TouchPressEvent(const std::string& gesture_type);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "TouchPressEvent"; }
    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;

    std::string _gesture_type;
    std::map<std::string, bool> _click_held;
};

}  // namespace zv
