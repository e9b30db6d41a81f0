#pragma once
// Fires once a combination of gestures on several roles (some active, some not) holds and the
// active ones have been held for a number of frames: once per hold, however long. Only frames in
// which the body parts are seen count and fire (a frame held over a loss neither counts nor
// fires). A webcam's tracker breaks a held combination for a frame now and then; a break no
// longer than a moment, the body part's dropout time (PositionTracker), neither starts the count
// again nor makes a second hold of one.
#include <optional>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class GesturesActiveEvent : public SimpleGestureEvent {
public:
    // Role -> gesture name -> desired state.
    using DesiredStates = std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>>;

    explicit GesturesActiveEvent(const DesiredStates& desired_gesture_states, double frames_nr = 1);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "GesturesActiveEvent"; }
    void update() override;

protected:
    void _check_state() override;
    // The smallest count of frames seen among the held gestures; 0 when none is held.
    int64_t _get_frames_held() const;

    DesiredStates _desired_gesture_states;
    double _n_frames_for_switch;
    int64_t _frames_held = 0;           // frames seen of the hold under way
    std::optional<double> _last_update;  // when the hold was last whole
};

}  // namespace zv
