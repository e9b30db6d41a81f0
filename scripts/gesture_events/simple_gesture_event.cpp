/*
 * Keeps the shared machinery of gesture events: which functions the triggers call, which role each
 * tracker plays, and which active gesture sits in each slot. Notifications find a slot through the
 * tracker's role and the gesture's name, change it, and then let the derived class recompute
 * `_state`. Derived constructors must fill `_gestures` and `_trigger_specs` before binding,
 * because the checks and lookups read them.
 */
#include "scripts/gesture_events/simple_gesture_event.h"

#include <algorithm>

#include "scripts/core/errors.h"
#include "scripts/tools/value.h"

namespace zv {

namespace {

std::string set_text(const NameSet& names) {
    Value::Items items;
    for (const auto& n : names) items.emplace_back(n);
    return Value::set(items).str();
}

// `_slot` returns a reference, so the "no gesture" answer needs an object that outlives the call.
const GesturePtr kNoGesture;

[[noreturn]] void _unknown_trigger(const std::string& name) {
    throw RuntimeError({"Unable to add trigger to event. ", name, " not defined in event class."});
}

}  // namespace

// Each trigger name gets an empty function at once: a key in the table means the name is known, a
// non-empty function means it is bound. The loop reads the base class's set because the parameter
// has been moved from.
SimpleGestureEvent::SimpleGestureEvent(NameSet gesture_types, NameSet event_trigger_types,
                                       NameSet bodypart_types)
    : GestureEvent(std::move(gesture_types), std::move(event_trigger_types), std::move(bodypart_types)) {
    for (const auto& name : _event_trigger_types) _event_triggers.emplace(name, TriggerFunc());
}

// All names are checked before the first assignment, so an unknown one leaves the table as it was.
// If a name occurs twice, the later function wins.
void SimpleGestureEvent::set_trigger_functions(const TriggerFunctions& funcs) {
    for (const auto& [name, func] : funcs) {
        if (!_event_triggers.count(name)) _unknown_trigger(name);
    }
    for (const auto& [name, func] : funcs) _event_triggers[name] = func;
}

void SimpleGestureEvent::bind_handlers(const HandlerFunctions& funcs) {
    TriggerFunctions plain;
    for (const auto& [name, handler] : funcs) plain.emplace_back(name, handler.func);
    // Unknown slot names fail first, with the binding's own message.
    for (const auto& [name, func] : plain) {
        if (!_event_triggers.count(name)) _unknown_trigger(name);
    }
    for (const auto& [name, handler] : funcs) {
        // A trigger without a spec is bound without a shape check. Nothing is bound until every
        // handler has passed.
        for (const auto& trigger : _trigger_specs)
            if (trigger.name == name) check_trigger_call(type_name(), trigger, handler);
    }
    set_trigger_functions(plain);
}

// Only missing roles are refused here, before the old map is replaced. Several trackers may share
// one role, and a role the event doesn't know passes until `check_binding`.
void SimpleGestureEvent::set_bodypart_names(const BodypartNames& name_to_type) {
    NameSet given_types;
    for (const auto& [name, role] : name_to_type) given_types.insert(role);
    for (const auto& role : _bodypart_types) {
        if (!given_types.count(role))
            throw RuntimeError({"Unable to add bodypart names to event. ", set_text(_bodypart_types),
                                " expected, but ", set_text(given_types), " given"});
    }
    _bodypart_name_to_type = name_to_type;
}

void SimpleGestureEvent::check_binding() const {
    for (const auto& trigger : _trigger_specs) {
        if (trigger.required && !is_bound(trigger.name))
            throw RuntimeError(type_name() + ": the trigger '" + trigger.name +
                               "' must be bound: the event calls it on every firing");
    }
    for (const auto& [name, role] : _bodypart_name_to_type) {
        if (!_gestures.count(role))
            throw RuntimeError(type_name() + ": the role '" + role + "' given to '" + name +
                               "' is not a role of this event");
    }
}

bool SimpleGestureEvent::is_bound(const std::string& trigger) const {
    auto it = _event_triggers.find(trigger);
    return it != _event_triggers.end() && static_cast<bool>(it->second);
}

// The state is recomputed on each query, so it also reflects what `update` changed since the last
// notification.
bool SimpleGestureEvent::get_state() {
    _check_state();
    return _state;
}

// The returned pointer also serves as the key of `_active_in_slot`. It stays valid because map
// nodes don't move, but replacing `_gestures` after the first notification would leave those keys
// dangling.
GesturePtr* SimpleGestureEvent::_slot_for(const GesturePtr& gesture) {
    auto role = _bodypart_name_to_type.find(gesture->get_bodypart_name());
    if (role == _bodypart_name_to_type.end()) return nullptr;
    auto slots = _gestures.find(role->second);
    if (slots == _gestures.end()) return nullptr;
    auto slot = slots->second.find(gesture->get_name());
    return slot == slots->second.end() ? nullptr : &slot->second;
}

void SimpleGestureEvent::notify_gesture_activated(const GesturePtr& gesture) {
    GesturePtr* slot = _slot_for(gesture);
    if (!slot) return;
    auto& active = _active_in_slot[slot];
    // A repeated announcement adds no second entry, so one deactivation is enough to remove the
    // gesture.
    if (std::find(active.begin(), active.end(), gesture) == active.end()) active.push_back(gesture);
    *slot = gesture;
    _check_state();
}

void SimpleGestureEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    if (!_slot_for(gesture)) return;
    _withhold(gesture);
    _check_state();
}

// For a pressing role the gesture is not even listed as active. When it ends, `_withhold` finds
// nothing to erase and the slot keeps its content.
void SimpleGestureEvent::notify_gesture_held(const GesturePtr& gesture) {
    auto role = _bodypart_name_to_type.find(gesture->get_bodypart_name());
    if (role != _bodypart_name_to_type.end() && _pressing_roles.count(role->second)) return;
    notify_gesture_activated(gesture);
}

void SimpleGestureEvent::_withhold(const GesturePtr& gesture) {
    GesturePtr* slot = _slot_for(gesture);
    if (!slot) return;
    // With two trackers on one role, the end of one hand's gesture must not drop the other's:
    // the slot goes back to the gesture announced before it that is still active.
    auto& active = _active_in_slot[slot];
    std::erase(active, gesture);
    // If A and then B were announced, the end of B puts A back, while the end of A leaves B in
    // place. Once the list is empty the slot becomes null.
    if (*slot == gesture) *slot = active.empty() ? nullptr : active.back();
}

// There is no default rule for the state: a derived class that doesn't override this throws on its
// first notification or `get_state`.
void SimpleGestureEvent::_check_state() { throw NotImplementedError(); }

void SimpleGestureEvent::_call(const std::string& trigger, const TriggerArgs& args) {
    auto it = _event_triggers.find(trigger);
    if (it != _event_triggers.end() && it->second) it->second(args);
}

// Lookups use `find` so that asking for an unknown role or name never creates a slot. The
// reference shows the live slot, so it changes with later notifications.
const GesturePtr& SimpleGestureEvent::_slot(const std::string& role, const std::string& gesture_name) const {
    auto slots = _gestures.find(role);
    if (slots == _gestures.end()) return kNoGesture;
    auto slot = slots->second.find(gesture_name);
    return slot == slots->second.end() ? kNoGesture : slot->second;
}

}  // namespace zv
