#include "scripts/gesture_events/mouth_trigger_event.h"

#include <cmath>

#include "scripts/gesture_events/event_support.h"
#include "scripts/head_module/head_position.h"

namespace zv {

namespace {
constexpr const char* kTriggerCount = "events/mouth_events/trigger_count";
constexpr const char* kRearmTime = "events/mouth_events/rearm_time";
}  // namespace

MouthTriggerEvent::MouthTriggerEvent(std::string type_name, NameSet gesture_types, std::string primitive, Value key)
    : SimpleGestureEvent(std::move(gesture_types), {"click", "press", "release"}, {"head"}),
      _type_name(std::move(type_name)),
      _primitive(std::move(primitive)),
      _key(std::move(key)) {
    _trigger_specs = {no_arg_trigger("click", false), no_arg_trigger("press", false),
                      no_arg_trigger("release", false)};
    // Read (and so required) although no decision uses it.
    _bind_setting(_frames_for_press,
                  [](const Settings& settings) { return settings.get("events/mouth_events/frames_for_press"); });
    _bind_setting(trigger_count, [type = _type_name](const Settings& settings) {
        const double count = settings.number(kTriggerCount);
        // The frame count goes 1, 2, 3, ...: any other value would count for ever without firing.
        if (!(std::isfinite(count) && count >= 1 && count == std::trunc(count)))
            throw RuntimeError(type + ": " + kTriggerCount + " must be a whole number from 1, not " +
                               settings.get(kTriggerCount).repr());
        return count;
    });
    _bind_setting(_rearm_time, [type = _type_name](const Settings& settings) {
        const double seconds = settings.number(kRearmTime);
        if (!(std::isfinite(seconds) && seconds >= 0 && seconds <= 10))
            throw RuntimeError(type + ": " + kRearmTime + " must be from 0 to 10 seconds, not " +
                               settings.get(kRearmTime).repr());
        return seconds;
    });
    if (_gesture_types.size() != 1)
        throw RuntimeError("invalid _gesture_types given to the child class of the MouthTriggerEvent");
    _gesture_type = *_gesture_types.begin();
    _gestures = {{"head", {{_gesture_type, nullptr}}}};
}

const ParamTable& MouthTriggerEvent::params() {
    static const ParamTable table{{"key", kw::Any, Value()}};
    return table;
}

void MouthTriggerEvent::_check_state() { _state = _slot("head", _gesture_type) != nullptr || _click_held; }

void MouthTriggerEvent::update() {
    const GesturePtr& gesture = _slot("head", _gesture_type);
    // Only a frame that shows the face counts: while its tracker bridges a dropout the face's
    // position is held, and a click must not come of frames in which nobody saw it.
    const PositionPtr position = _state && !_click_held && _armed ? events::last_position(gesture) : nullptr;
    if (position && position->is_seen()) {
        // Only frames past the threshold count, in a row; a position of another kind counts all.
        const auto* face = dynamic_cast<const HeadPosition*>(position.get());
        if (face && face->beyond_threshold(_primitive) == PrimitiveState(false)) {
            current_count = 0;
        } else if (static_cast<double>(++current_count) == trigger_count) {
            _click_held = true;
            _needs_rest = true;
            if (is_bound("click"))
                _call("click");
            else
                _call("press");
        }
    }
    if (_click_held && !gesture) {
        _click_held = false;
        _state = false;
        _start_count();
        _call("release");
    }
}

void MouthTriggerEvent::_start_count() { current_count = 0; }

void MouthTriggerEvent::notify_gesture_activated(const GesturePtr& gesture) {
    SimpleGestureEvent::notify_gesture_activated(gesture);
    if (gesture->get_name() != _gesture_type) return;
    // Back before it had been gone long enough since its click: the same expression still.
    if (_needs_rest && _lapsed_at && events::monotonic_seconds() - *_lapsed_at >= _rearm_time) _needs_rest = false;
    _armed = !_needs_rest;
}

void MouthTriggerEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    SimpleGestureEvent::notify_gesture_deactivated(gesture);
    if (gesture->get_name() == _gesture_type) _lapsed_at = events::monotonic_seconds();
    if (!_click_held && !_slot("head", _gesture_type)) _start_count();
}

void MouthTriggerEvent::force_deactivate() {
    const bool held = _click_held;
    _click_held = false;
    _state = false;
    _start_count();
    if (held) _call("release");
}

}  // namespace zv
