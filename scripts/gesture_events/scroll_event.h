#pragma once
// Scrolls while one hand holds the "scroll" gesture: the middle finger's tilt gives the speed.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class ScrollEvent : public SimpleGestureEvent {
public:
    ScrollEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "ScrollEvent"; }
    void update() override;

protected:
    void _check_state() override;
    bool _index_middle_together(const Position& position) const;
    double _get_tip_and_upperj_diff(const Position& position) const;

    double _threshold;
    double _movement_threshold;
    double _n_frames_for_switch;
};

}  // namespace zv
