#pragma once
// The standard event: trigger table, body-part roles, gesture slots and state. Every event type
// derives from it and supplies its slots, `update` and `_check_state`.
//
// How the event mapper builds one event from an events.json record:
//   auto event = GestureEvents::get_event(record type).build(record args);
//   event->bind_handlers(resolved trigger pairs);   // shapes checked, then set_trigger_functions
//   event->set_bodypart_names(record roles);
//   event->check_binding();                         // unbound required trigger, role without slots
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/gesture_event.h"
#include "scripts/core/trigger.h"

namespace zv {

// Role -> gesture name -> the active gesture (null when none).
using GestureSlots = std::map<std::string, std::map<std::string, GesturePtr>>;
// Trigger slot name -> the resolved handler function, in record order.
using HandlerFunctions = std::vector<std::pair<std::string, HandlerFunc>>;

class SimpleGestureEvent : public GestureEvent {
public:
    SimpleGestureEvent(NameSet gesture_types, NameSet event_trigger_types, NameSet bodypart_types);

    // The registry name of the event's type ("ClickPressEvent"), for messages.
    virtual std::string type_name() const = 0;

    void set_trigger_functions(const TriggerFunctions& funcs) override;
    void set_bodypart_names(const BodypartNames& name_to_type) override;
    bool get_state() override;
    void notify_gesture_activated(const GesturePtr& gesture) override;
    void notify_gesture_deactivated(const GesturePtr& gesture) override;
    // A held gesture of a role in `_pressing_roles` stays out of its slot until it ends.
    void notify_gesture_held(const GesturePtr& gesture) override;

    // Every call the event makes, per trigger slot.
    const std::vector<TriggerSpec>& get_trigger_specs() const { return _trigger_specs; }
    // Checks each function against the calls the event makes on its slot (TypeError), then
    // binds them all through `set_trigger_functions`.
    void bind_handlers(const HandlerFunctions& funcs);
    // Refuses (RuntimeError naming the type) a required trigger left unbound, and a role map
    // that gives a tracker a role this event has no gesture slots for.
    virtual void check_binding() const;

    // Read access for tests and tools.
    bool is_bound(const std::string& trigger) const;
    const BodypartNames& get_bodypart_name_to_type() const { return _bodypart_name_to_type; }
    const GestureSlots& get_gesture_slots() const { return _gestures; }

protected:
    virtual void _check_state();
    // Calls a trigger when it is bound (required ones are bound: `check_binding`).
    void _call(const std::string& trigger, const TriggerArgs& args = {});
    // The gesture in a slot, null when empty or when the slot does not exist.
    const GesturePtr& _slot(const std::string& role, const std::string& gesture_name) const;
    // The slot a gesture of this tracker and name goes to, null when the event has none.
    GesturePtr* _slot_for(const GesturePtr& gesture);
    // Takes an active gesture out of its slot for good: it acts no more, and its end changes
    // nothing. The slot goes back to another active gesture of it, if any.
    void _withhold(const GesturePtr& gesture);

    bool _state = false;
    std::map<std::string, TriggerFunc> _event_triggers;
    BodypartNames _bodypart_name_to_type;
    GestureSlots _gestures;
    std::vector<TriggerSpec> _trigger_specs;
    // The roles whose gesture presses something when it begins (a button, a contact, the pen):
    // a gesture of theirs held across a mode switch presses nothing until it is let go.
    NameSet _pressing_roles;

private:
    // Every active gesture announced for a slot, oldest first; the slot holds the newest.
    std::map<const GesturePtr*, std::vector<GesturePtr>> _active_in_slot;
};

using SimpleGestureEventPtr = std::shared_ptr<SimpleGestureEvent>;

// Shorthands for trigger specs.
inline TriggerSpec no_arg_trigger(std::string name, bool required) {
    return TriggerSpec{std::move(name), {CallShape{}}, required};
}
inline TriggerSpec trigger_with(std::string name, std::vector<ArgKinds> args, bool required) {
    return TriggerSpec{std::move(name), {CallShape{std::move(args)}}, required};
}

}  // namespace zv
