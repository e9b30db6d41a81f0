#pragma once
// Hands the nose point to the trigger named by a phrase: once, as soon as a face is seen after
// the event is built, and again each time the phrase is spoken while a face is seen. Bound to
// NoseBox.update_nose_box_centre, it centres the nose box on the user's nose.
#include <string>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class MoveNoseBoxEvent : public SimpleGestureEvent {
public:
    explicit MoveNoseBoxEvent(const std::string& phrase);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "MoveNoseBoxEvent"; }
    void update() override;

    // The first call, made without the phrase, is still due.
    bool setup_nose_box_at_startup = true;

protected:
    void _check_state() override;

    std::string _phrase;
};

}  // namespace zv
