#pragma once
// Zooms while both hands hold the index pinch: the change of the fingertips' distance (in mean
// palm heights) from frame to frame is the speed.
#include <optional>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class ZoomEvent : public SimpleGestureEvent {
public:
    ZoomEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "ZoomEvent"; }
    void update() override;

protected:
    void _check_state() override;
    int64_t _get_frames_held() const;
    double _get_hands_dist() const;

    double _n_frames_for_switch;
    double _movement_threshold;
    std::optional<double> _last_hands_dist;
};

}  // namespace zv
