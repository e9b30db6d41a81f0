#pragma once
// The abstract event: the gestures it listens to, its trigger slots and the body-part roles
// it expects, and the calls through which the model drives it. Events are compared by identity.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/gesture.h"
#include "scripts/core/name_set.h"
#include "scripts/core/trigger.h"
#include "scripts/tools/config.h"

namespace zv {

// Trigger slot name -> bound function, in the order of the events.json record.
using TriggerFunctions = std::vector<std::pair<std::string, TriggerFunc>>;
// Body-part (tracker) name -> role, such as "Right" -> "dom_hand".
using BodypartNames = std::map<std::string, std::string>;

// An event keeps what it reads of the settings as a `SettingsUser`: read when it is built and
// again when saved settings are taken up.
class GestureEvent : public SettingsUser {
public:
    GestureEvent(NameSet gesture_types, NameSet event_trigger_types, NameSet bodypart_types)
        : _gesture_types(std::move(gesture_types)),
          _event_trigger_types(std::move(event_trigger_types)),
          _bodypart_types(std::move(bodypart_types)) {}
    virtual ~GestureEvent() = default;
    GestureEvent(const GestureEvent&) = delete;
    GestureEvent& operator=(const GestureEvent&) = delete;

    // The operations without a body here raise NotImplementedError with no message.
    virtual void set_trigger_functions(const TriggerFunctions& funcs);
    virtual void set_bodypart_names(const BodypartNames& bodypart_names);
    virtual void set_up() {}
    virtual void update();
    virtual bool get_state();
    virtual void force_deactivate() {}
    virtual void notify_gesture_activated(const GesturePtr& gesture);
    virtual void notify_gesture_deactivated(const GesturePtr& gesture);
    // A gesture that was already active when the event was added (a mode switch). Taken as one
    // that begins, unless the event presses something when a gesture begins: a pinch held
    // across a mode switch must not press in the new mode until it is let go.
    virtual void notify_gesture_held(const GesturePtr& gesture) { notify_gesture_activated(gesture); }
    // Must not change while the event is in the model.
    virtual const NameSet& get_all_used_gestures() const { return _gesture_types; }
    const NameSet& get_event_trigger_types() const { return _event_trigger_types; }
    const NameSet& get_bodypart_types() const { return _bodypart_types; }

protected:
    NameSet _gesture_types;
    NameSet _event_trigger_types;
    NameSet _bodypart_types;
};

using GestureEventPtr = std::shared_ptr<GestureEvent>;
// Event name -> event, in order.
using EventMap = std::vector<std::pair<std::string, GestureEventPtr>>;

}  // namespace zv
