/*
 * Turns the tilt of the middle finger into a scroll speed. The "scroll" gesture of the one role
 * fills a slot, `_check_state` reports whether it is filled, and `update` uses that gesture
 * without a null test, so it may run only while the state is true.
 */
#include "scripts/gesture_events/scroll_event.h"

#include <cmath>

#include "scripts/gesture_events/event_support.h"

namespace zv {

ScrollEvent::ScrollEvent() : SimpleGestureEvent({"scroll"}, {"scroll"}, {"hand"}) {
    _gestures = {{"hand", {{"scroll", nullptr}}}};
    _trigger_specs = {trigger_with("scroll", {arg::Number}, true)};
    _bind_setting(_threshold, events::number_at("events/scroll/index_middle_distance_threshold"));
    _bind_setting(_movement_threshold, events::number_at("events/scroll/movement_threshold"));
    _bind_setting(_n_frames_for_switch, events::number_at("events/scroll/frames_for_switch"));
}

const ParamTable& ScrollEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr ScrollEvent::from_args(const KeywordArgs&) { return std::make_shared<ScrollEvent>(); }

void ScrollEvent::_check_state() { _state = _slot("hand", "scroll") != nullptr; }

// Dividing by the palm height makes the threshold independent of the hand's distance from the
// camera.
bool ScrollEvent::_index_middle_together(const Position& position) const {
    const double d = events::landmarks_distance(position, "index_tip", "middle_tip");
    return d / events::palm_height(position) < _threshold;
}

// Negative when the tip lies above the joint, as y grows downwards. With tip 0.40, joint 0.46 and
// palm height 0.2 the result is -0.3, which `update` turns into a speed of -0.15.
double ScrollEvent::_get_tip_and_upperj_diff(const Position& position) const {
    const double tip = events::landmark(position, "middle_tip").at(1);
    const double joint = events::landmark(position, "middle_upperj").at(1);
    return (tip - joint) / events::palm_height(position);
}

void ScrollEvent::update() {
    const GesturePtr& gesture = _slot("hand", "scroll");
    // Only a hand seen scrolls, after frames in which it was seen: one held over a moment's loss
    // turns no wheel.
    if (static_cast<double>(gesture->get_frames_seen()) < _n_frames_for_switch) return;
    PositionPtr position = events::last_position(gesture);
    if (!position->is_seen() || !_index_middle_together(*position)) return;
    // Zero speed sits at a fingertip 0.15 palm heights above its joint.
    const double speed = _get_tip_and_upperj_diff(*position) + 0.15;
    // The dead zone applies to both directions; a speed equal to the threshold still scrolls.
    if (std::abs(speed) < _movement_threshold) return;
    _call("scroll", {speed});
}

}  // namespace zv
