/*
 * Measures the distance between two pinching index fingertips and reports its change per frame as
 * zoom speed. Both slots must be filled before `update` runs, since its helpers read both gestures
 * without a null test. `_last_hands_dist` carries the distance from one update to the next.
 */
#include "scripts/gesture_events/zoom_event.h"

#include <algorithm>
#include <cmath>

#include "scripts/gesture_events/event_support.h"

namespace zv {

// Both hands use the same gesture name and differ only by role. A configured switch count of 1 is
// raised to 2.
ZoomEvent::ZoomEvent() : SimpleGestureEvent({"index_pinch"}, {"zoom"}, {"dom_hand", "off_hand"}) {
    _gestures = {{"dom_hand", {{"index_pinch", nullptr}}}, {"off_hand", {{"index_pinch", nullptr}}}};
    _trigger_specs = {trigger_with("zoom", {arg::Number}, true)};
    // A speed needs two frames of the same activation.
    _bind_setting(_n_frames_for_switch,
                  [](const Settings& settings) { return std::max(2.0, settings.number("events/zoom/frames_for_switch")); });
    _bind_setting(_movement_threshold, events::number_at("events/zoom/movement_threshold"));
}

const ParamTable& ZoomEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr ZoomEvent::from_args(const KeywordArgs&) { return std::make_shared<ZoomEvent>(); }

void ZoomEvent::_check_state() {
    _state = _slot("dom_hand", "index_pinch") != nullptr && _slot("off_hand", "index_pinch") != nullptr;
}

// The smaller count belongs to the hand that joined last: with 10 and 1 frames the result is 1, so
// zooming waits for the newer pinch.
int64_t ZoomEvent::_get_frames_held() const {
    return std::min(_slot("dom_hand", "index_pinch")->get_frames_held(),
                    _slot("off_hand", "index_pinch")->get_frames_held());
}

// Doubling the tip distance and dividing by the sum of the palms equals dividing by their mean.
// Tips 0.4 apart with palms of 0.2 each give 2.0.
double ZoomEvent::_get_hands_dist() const {
    PositionPtr dom = events::last_position(_slot("dom_hand", "index_pinch"));
    PositionPtr off = events::last_position(_slot("off_hand", "index_pinch"));
    const double tips =
        events::point_distance(events::landmark(*dom, "index_tip"), events::landmark(*off, "index_tip"));
    const double palms = events::palm_height(*dom) + events::palm_height(*off);
    return tips * 2 / palms;
}

void ZoomEvent::update() {
    const double hands_dist = _get_hands_dist();
    if (static_cast<double>(_get_frames_held()) >= _n_frames_for_switch && _last_hands_dist) {
        const double speed = hands_dist - *_last_hands_dist;
        if (std::abs(speed) > _movement_threshold) _call("zoom", {speed});
    }
    // Stored even when nothing was called, so the speed spans one update only: 2.0 followed by 2.3
    // gives 0.3.
    _last_hands_dist = hands_dist;
}

}  // namespace zv
