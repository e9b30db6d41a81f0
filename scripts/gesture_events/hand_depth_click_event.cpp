/*
 * Follows the palm height from one update to the next: the first growing frame opens a push, and
 * the first shrinking frame ends it and decides whether it was a click. The start height, time and
 * position are recorded together, and _start_height alone tells whether a push is open.
 */
#include "scripts/gesture_events/hand_depth_click_event.h"

namespace zv {

HandDepthClickEvent::HandDepthClickEvent(events::MonotonicClock clock)
    : SimpleGestureEvent({"facing_camera"}, {"click", "move"}, {"hand"}), _clock(std::move(clock)) {
    _gestures = {{"hand", {{"facing_camera", nullptr}}}};
    _trigger_specs = {no_arg_trigger("click", true), trigger_with("move", {arg::Number, arg::Number}, false)};
    _bind_setting(_max_duration, events::number_at("events/hand_depth_click/max_duration"));
    _bind_setting(_min_distance, events::number_at("events/hand_depth_click/min_distance"));
}

const ParamTable& HandDepthClickEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr HandDepthClickEvent::from_args(const KeywordArgs&) {
    return std::make_shared<HandDepthClickEvent>();
}

void HandDepthClickEvent::_check_state() { _state = _slot("hand", "facing_camera") != nullptr; }

void HandDepthClickEvent::_check_if_start_of_motion(double current_height, const Position& hand_position) {
    if (_start_height) return;
    _start_height = current_height;
    _click_position = events::landmark(hand_position, "palm_center");
    _time_started = _clock();
}

bool HandDepthClickEvent::_check_if_valid_motion(double current_height) const {
    if (!_start_height) return false;
    // Growth is relative to the start and measured on the first shrinking frame, not at the peak:
    // start 100, peak 130, now 125 gives 0.25.
    const double growth = (current_height - *_start_height) / *_start_height;
    const double elapsed = _clock() - *_time_started;
    return growth > _min_distance && elapsed < _max_duration;
}

void HandDepthClickEvent::update() {
    PositionPtr position = events::last_position(_slot("hand", "facing_camera"));
    const double h = events::palm_height(*position);
    if (_previous_height) {
        if (h > *_previous_height) {
            _check_if_start_of_motion(h, *position);
        } else if (h < *_previous_height) {
            if (_check_if_valid_motion(h)) {
                // The move goes first so that the click follows at the point where the push began.
                _call("move", {(*_click_position).at(0), (*_click_position).at(1)});
                _call("click");
            }
            // Cleared after a rejected push as well, so the next growth starts afresh. An equal
            // height reaches neither branch and leaves the push open.
            _start_height.reset();
        }
    }
    _previous_height = h;
}

}  // namespace zv
