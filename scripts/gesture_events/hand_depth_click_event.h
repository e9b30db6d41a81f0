#pragma once
// A quick push of the hand towards the camera (the palm grows, then shrinks) as a click at the
// point where the push began.
#include <optional>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/event_support.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class HandDepthClickEvent : public SimpleGestureEvent {
public:
    explicit HandDepthClickEvent(events::MonotonicClock clock = events::monotonic_seconds);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "HandDepthClickEvent"; }
    void update() override;

protected:
    void _check_state() override;
    void _check_if_start_of_motion(double current_height, const Position& hand_position);
    bool _check_if_valid_motion(double current_height) const;

    events::MonotonicClock _clock;
    std::optional<double> _previous_height;
    std::optional<double> _start_height;
    std::optional<double> _time_started;
    std::optional<Coords> _click_position;
    double _max_duration;
    double _min_distance;
};

}  // namespace zv
