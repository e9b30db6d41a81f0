/*
 * Counts updates while the hand is in the state opposite to the one given at construction, and
 * calls the matching trigger when the count reaches the configured number.
 */
#include "scripts/gesture_events/idle_state_change_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

IdleStateChangeEvent::IdleStateChangeEvent(bool currently_idle)
    : SimpleGestureEvent({"facing_camera"}, {"active", "idle"}, {"hand"}), _currently_idle(currently_idle) {
    _gestures = {{"hand", {{"facing_camera", nullptr}}}};
    // Only the trigger of the awaited direction is ever called.
    _trigger_specs = {no_arg_trigger("active", currently_idle), no_arg_trigger("idle", !currently_idle)};
    _bind_setting(_n_frames_for_switch, events::number_at("events/idle_state_change/frames_for_switch"));
}

const ParamTable& IdleStateChangeEvent::params() {
    static const ParamTable table{{"currently_idle", kw::Bool, Value(false)}};
    return table;
}

SimpleGestureEventPtr IdleStateChangeEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<IdleStateChangeEvent>(args.get("currently_idle").as_bool());
}

void IdleStateChangeEvent::_check_state() {
    const bool idle = _slot("hand", "facing_camera") == nullptr;
    // True once the hand has left its starting state: with _currently_idle true, a filled slot
    // makes idle false and the event active.
    _state = _currently_idle != idle;
}

void IdleStateChangeEvent::update() {
    ++_frame_count;
    if (static_cast<double>(_frame_count) == _n_frames_for_switch) {
        _call(_currently_idle ? "active" : "idle");
        // Starting again from 0 lets the event repeat: with 3 frames for the switch it fires on
        // updates 3, 6 and 9.
        _frame_count = 0;
    }
}

}  // namespace zv
