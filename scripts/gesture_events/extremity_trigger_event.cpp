/*
 * Follows one gesture slot and reports a touch as "triggered", repeated "held" and "released".
 * _check_state notes that the gesture was seen, and update then moves _activated through the
 * cycle, with one timestamp pacing the repeats. Settings are checked in the constructor, so update
 * works on stored values.
 */
#include "scripts/gesture_events/extremity_trigger_event.h"

#include "scripts/gesture_events/body_event_settings.h"

namespace zv {

namespace {
const char* const kType = "ExtremityTriggerEvent";
}  // namespace

ExtremityTriggerEvent::ExtremityTriggerEvent(std::string extremity_name, events::MonotonicClock clock)
    : SimpleGestureEvent({extremity_name + "_extremity"},
                         {"set_extremity_circles", "triggered", "held", "released", "clear"}, {"body"}),
      _clock(std::move(clock)),
      _extremity_name(std::move(extremity_name)) {
    const ArgKinds key = arg::Text | arg::None;
    _trigger_specs = {no_arg_trigger("set_extremity_circles", true),
                      trigger_with("triggered", {arg::Text, arg::Text, arg::Number, key}, true),
                      trigger_with("held", {arg::Text, key}, true),
                      trigger_with("released", {arg::Text, arg::Text, arg::Number, key}, true),
                      no_arg_trigger("clear", true)};

    _bind_setting(_hold_key_down_interval, events::hold_key_down_interval);
    const std::string path = "body_gestures/extremity_triggers/" + _extremity_name;
    const Value trigger = events::setting(path);
    _action_type = events::member(trigger, "action", kType, path).as_text();
    _key = events::action_key(_action_type, events::member(trigger, "key", kType, path), kType, path + "/key");

    const std::string gesture = *_gesture_types.begin();
    _gestures = {{"body", {{gesture, nullptr}}}};
    _pressing_roles = {"body"};
    // Taken after _gestures is assigned, since the assignment would replace the entry it points
    // to. The map must keep that entry for the life of the event.
    _slot_ptr = &_gestures["body"][gesture];
    _triggered_time = _clock();
}

const ParamTable& ExtremityTriggerEvent::params() {
    static const ParamTable table{{"extremity_name", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr ExtremityTriggerEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<ExtremityTriggerEvent>(args.get("extremity_name").as_text());
}

void ExtremityTriggerEvent::set_up() { _call("set_extremity_circles"); }

void ExtremityTriggerEvent::update() {
    // Relies on _seen rather than the slot, so a touch that ended before this update is still
    // triggered, then released further down in the same call.
    if (_seen && !_activated) {
        _activated = true;
        _call("triggered", {_extremity_name, _action_type, _repeats, events::text_or_none(_key)});
        _triggered_time = _clock();
    }
    // The timer restarts at each "triggered" and "held", so a touch sends its first repeat only
    // after more than a full interval.
    if (_activated && _present() && _clock() - _triggered_time > _hold_key_down_interval) {
        _call("held", {_action_type, events::text_or_none(_key)});
        _triggered_time = _clock();
    }
    if (_activated && !_present()) {
        _seen = false;
        _activated = false;
        // Raised before the call, so "released" carries the finished count: the first touch sends
        // "triggered" with 0 and "released" with 1, and the second starts with 1.
        ++_repeats;
        _call_released();
    }
    _check_state();
}

void ExtremityTriggerEvent::_call_released() {
    _call("released", {_extremity_name, _action_type, _repeats, events::text_or_none(_key)});
    // Restarted once the handler has returned, so its running time is not counted.
    _triggered_time = _clock();
}

void ExtremityTriggerEvent::force_deactivate() {
    ReleaseSteps steps;
    if (_activated) {
        _activated = false;
        steps.run([&] { _call_released(); });  // the touch is not complete: the count stays
    }
    // Sent even if nothing was activated, and after the release, so the circles go last.
    steps.run([&] { _call("clear"); });
    steps.finish();
}

void ExtremityTriggerEvent::_check_state() {
    _state = _present() || _activated;
    // Stays set when the slot empties; update resets it once the touch has been released.
    if (_state) _seen = true;
}

}  // namespace zv
