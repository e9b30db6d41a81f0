#pragma once
// Builds the events of a mode from events.json, binds their triggers through the handler
// registry, has their gestures loaded and swaps them into the model.
#include <string>
#include <vector>

#include "scripts/core/model.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_events/simple_gesture_event.h"
#include "scripts/gesture_loader.h"
#include "scripts/tools/value.h"

namespace zv {

class EventMapper {
public:
    // Reads events.json and gestures.json; keeps the registry (owned by the mode controller).
    explicit EventMapper(GestureEventHandlers& event_handlers);

    // Every event to add is built and bound, and its gestures checked against gestures.json,
    // before the model is touched: a bad record leaves the model as it was. The events are
    // added in the order given.
    void switch_events_in_model(Model& model, const NameSet& event_names_to_remove,
                                const std::vector<std::string>& event_names_to_add);
    // The first half of a switch: builds and binds the named events, in the order given, and
    // loads their gestures (and modules) into the model. All or nothing: on failure the model
    // is as it was.
    EventMap load_events(Model& model, const std::vector<std::string>& event_names);
    // Whether events.json has a record of that name.
    bool defines(const std::string& event_name) const;
    // Builds and binds the named event as a switch would, and drops it: whether it still builds
    // from the settings being read (its keys, the gestures it listens to). Touches no model.
    void check_event(const std::string& event_name) { _build_event(event_name); }
    // One record's "triggers", resolved in record order.
    HandlerFunctions _get_trigger_functions(const Value& trigger_to_name);

private:
    SimpleGestureEventPtr _build_event(const std::string& event_name);

    Value _events;
    GestureEventHandlers& _event_handlers;
    GestureLoader _gesture_loader;
};

}  // namespace zv
