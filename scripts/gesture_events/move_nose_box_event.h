#pragma once
// Hands the nose point to the trigger named by a phrase: once, as soon as a face is seen after
// the event is built, again in the frame a face is seen after one was lost (not only held over a
// moment's loss: Position::is_return) or taken up afresh (Position::is_new_start), and each
// time the phrase is spoken while a face is seen. Bound to NoseBox.update_nose_box_centre, it
// centres the nose box on the user's nose: someone who looked away and sits a little aside when
// they look back is not steered off by the old box, and another person taken up starts with a
// box of their own.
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
    void notify_gesture_activated(const GesturePtr& gesture) override;

    // A call without the phrase is due: the first one after the event is built.
    bool setup_nose_box_at_startup = true;

protected:
    void _check_state() override;

    std::string _phrase;
    // A face's gesture began: its first update re-centres if the face is back after a loss.
    bool _face_began = false;
};

}  // namespace zv
