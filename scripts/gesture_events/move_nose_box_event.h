#pragma once
// Hands the nose point to the trigger named by a phrase: once, as soon as a face is seen after
// the event is built, again when the face comes back after it was lost for a while
// ("events/nose_tracking/recentre_after_lost" seconds after the face's gestures ended), and each
// time the phrase is spoken while a face is seen. Bound to NoseBox.update_nose_box_centre, it
// centres the nose box on the user's nose: someone who looked away and sits a little aside when
// they look back is not steered off by the old box.
#include <optional>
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
    void notify_gesture_deactivated(const GesturePtr& gesture) override;

    // A call without the phrase is due: the first one, or one for a face back after a long loss.
    bool setup_nose_box_at_startup = true;

protected:
    void _check_state() override;

    std::string _phrase;
    double _recentre_after_lost;
    // When the face's gesture last ended (on `monotonic_seconds`); none while a face is seen.
    std::optional<double> _face_lost_at;
};

}  // namespace zv
