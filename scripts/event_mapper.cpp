/*
 * Turns records of events.json into gesture events that are ready to run. A switch goes through
 * load_events, which has _build_event make one event per name, pools the gestures those events use
 * and hands them to the gesture loader in a single call; only after that does the model swap its
 * events. A bad record shows up as an exception from _build_event, before the loader or the model
 * is reached.
 */
#include "scripts/event_mapper.h"

#include "scripts/core/errors.h"
#include "scripts/gesture_events/gesture_events.h"
#include "scripts/tools/json_editors/event_editor.h"

namespace zv {

namespace {
// `event_name` serves only the error texts. The result refers into `record` and is no copy, so it
// must not outlive the data it came from.
const Value& field(const Value& record, const std::string& event_name, const std::string& name) {
    if (!record.is_dict())
        throw TypeError({"The event ", event_name, " of events.json must be an object, not ", record.repr()});
    const Value* value = record.as_dict().find(Value(name));
    if (!value) throw KeyError({"The event ", event_name, " of events.json has no ", "\"" + name + "\""});
    return *value;
}

// `what` opens the message: "A trigger name" and the value 5 give "A trigger name must be text,
// not 5".
const std::string& text_of(const Value& value, const std::string& what) {
    if (!value.is_text()) throw TypeError({what + " must be text, not " + value.repr()});
    return value.as_text();
}
}  // namespace

// The records are read once, here, and every later lookup uses them. The handler registry is held
// by reference and must outlive the mapper.
EventMapper::EventMapper(GestureEventHandlers& event_handlers)
    : _events(EventEditor().get_all_data()), _event_handlers(event_handlers) {}

HandlerFunctions EventMapper::_get_trigger_functions(const Value& trigger_to_name) {
    HandlerFunctions trigger_to_func;
    if (!trigger_to_name.is_dict()) throw TypeError({"\"triggers\" must be a dictionary, not " + trigger_to_name.repr()});
    for (const auto& [slot, pair] : trigger_to_name.as_dict()) {
        // The type is tested before the size, so a text of two characters is refused too instead
        // of being split into two names.
        if (!(pair.is_list() || pair.is_tuple()) || pair.size() != 2)
            throw TypeError({"A trigger must be a pair [handler name, function name], not " + pair.repr()});
        trigger_to_func.emplace_back(text_of(slot, "A trigger name"),
                                     _event_handlers.get_handler_func(text_of(pair[0], "A handler name"),
                                                                      text_of(pair[1], "A function name")));
    }
    return trigger_to_func;
}

// The order matters: the type picks what builds the event from "args", then handlers and body-part
// roles are attached, and check_binding runs once both are in place. The result belongs to the
// caller; nothing here registers it.
SimpleGestureEventPtr EventMapper::_build_event(const std::string& event_name) {
    const Value* found = _events.as_dict().find(Value(event_name));
    if (!found) throw KeyError({event_name});
    const Value& record = *found;
    const EventType& event_type =
        GestureEvents::get_event(text_of(field(record, event_name, "type"), "An event type"));
    SimpleGestureEventPtr event = event_type.build(field(record, event_name, "args"));
    event->bind_handlers(_get_trigger_functions(field(record, event_name, "triggers")));

    const Value& roles = field(record, event_name, "bodypart_names_to_type");
    if (!roles.is_dict()) throw TypeError({"\"bodypart_names_to_type\" must be a dictionary, not " + roles.repr()});
    BodypartNames name_to_type;
    for (const auto& [bodypart, role] : roles.as_dict())
        name_to_type[text_of(bodypart, "A body-part name")] = text_of(role, "A body-part role");
    event->set_bodypart_names(name_to_type);
    event->check_binding();

    // An event listening to a gesture that no module defines would never fire, and would
    // break the clean-up when it leaves: refuse it while nothing has changed yet.
    for (const auto& gesture : event->get_all_used_gestures())
        if (!_gesture_loader.defines(gesture))
            throw RuntimeError({"Event ", event_name, " listens to the gesture ", gesture,
                                " that gestures.json does not define"});
    return event;
}

bool EventMapper::defines(const std::string& event_name) const { return _events.as_dict().contains(Value(event_name)); }

EventMap EventMapper::load_events(Model& model, const std::vector<std::string>& event_names) {
    EventMap events;
    // A set, so a gesture shared by several events is requested once: events using {a, b} and {b,
    // c} ask for a, b and c.
    NameSet gestures;
    for (const auto& name : event_names) {
        SimpleGestureEventPtr event = _build_event(name);
        const NameSet& used = event->get_all_used_gestures();
        gestures.insert(used.begin(), used.end());
        events.emplace_back(name, std::move(event));
    }
    // Reached only when each named event was built, so a failure on the last name leaves no
    // gestures of the earlier ones behind.
    _gesture_loader.add_gestures_to_model(model, gestures);
    return events;
}

void EventMapper::switch_events_in_model(Model& model, const NameSet& event_names_to_remove,
                                         const std::vector<std::string>& event_names_to_add) {
    // load_events is an argument and therefore finishes before switch_events starts: if it throws,
    // the old events are still in place.
    model.switch_events(event_names_to_remove, load_events(model, event_names_to_add));
}

}  // namespace zv
