/*
 * Turns the held nose direction gestures into a relative pointer step and sends it as "move". The
 * free function nose_direction_step does the arithmetic from a gesture map, a centre and a half
 * side, so that it does not depend on the event class; the event supplies its own "head" slots and
 * the frame's middle. The event is active while at least one direction is held.
 */
#include "scripts/gesture_events/nose_direction_tracking_event.h"

#include <algorithm>
#include <cmath>

#include "scripts/gesture_events/event_support.h"

namespace zv {

const std::array<std::string, 4>& nose_direction_gestures() {
    // nose_direction_step picks the names by index, so this order must stay in step with its
    // value() calls.
    static const std::array<std::string, 4> names{"nose_right_gesture", "nose_left_gesture", "nose_up_gesture",
                                                  "nose_down_gesture"};
    return names;
}

TriggerArgs nose_direction_step(const std::map<std::string, GesturePtr>& head, double centre_x, double centre_y,
                                double half_side, double scaling_factor) {
    const auto& names = nose_direction_gestures();
    // A direction without an entry or with a null gesture adds 0, so a partly filled map is fine.
    auto value = [&](size_t i, size_t axis, double centre) {
        auto slot = head.find(names[i]);
        if (slot == head.end() || !slot->second) return 0.0;
        // A face held over a moment's loss steers nothing: the pointer holds still.
        if (!events::last_position(slot->second)->is_seen()) return 0.0;
        const double c = events::gesture_landmark(slot->second, "nose_point").at(axis);
        return std::max(0.0, scaling_factor * (std::abs(centre - c) - half_side));
    };
    const double right = value(0, 0, centre_x), left = value(1, 0, centre_x);
    const double up = value(2, 1, centre_y), down = value(3, 1, centre_y);
    // With centre 0.5, half side 0.1, factor 10 and "nose_right" held at x 0.3, right is 10 * (0.2
    // - 0.1) = 1 and dx is -1. Likewise "nose_up" held at y 0.3 gives dy -1.
    return {left - right, down - up};
}

double nose_scaling_factor(const Settings& settings) {
    const char* const key = "events/nose_tracking/scaling_factor";
    const double factor = settings.number(key);
    // Written as a negated test so that NaN is refused too; factor <= 0 would let it through.
    if (!(factor > 0)) throw ValueError({key, " must be above 0, not ", settings.get(key).repr()});
    return factor;
}

NoseDirectionTrackingEvent::NoseDirectionTrackingEvent()
    : SimpleGestureEvent(NameSet(nose_direction_gestures().begin(), nose_direction_gestures().end()), {"move"},
                         {"head"}) {
    // Also creates the "head" entry, which update reads with at() and which would throw if it were
    // absent.
    for (const auto& name : nose_direction_gestures()) _gestures["head"][name] = nullptr;
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true)};
    _bind_setting(_scaling_factor, nose_scaling_factor);
    _bind_setting(_nose_box_percentage_size, events::number_at("events/nose_tracking/nose_box_percentage_size"));
}

const ParamTable& NoseDirectionTrackingEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr NoseDirectionTrackingEvent::from_args(const KeywordArgs&) {
    return std::make_shared<NoseDirectionTrackingEvent>();
}

void NoseDirectionTrackingEvent::_check_state() {
    _state = std::any_of(nose_direction_gestures().begin(), nose_direction_gestures().end(),
                         [this](const std::string& name) { return _slot("head", name) != nullptr; });
}

void NoseDirectionTrackingEvent::update() {
    // Measured from the middle of the frame, whatever the configured box centre.
    _call("move", nose_direction_step(_gestures.at("head"), 0.5, 0.5, _nose_box_percentage_size, _scaling_factor));
}

}  // namespace zv
