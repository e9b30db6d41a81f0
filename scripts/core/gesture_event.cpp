/*
 * Default bodies that throw until a concrete event overrides them. The model asks for get_state
 * while adding an event, so adding one without its own version throws.
 */
#include "scripts/core/gesture_event.h"

#include "scripts/core/errors.h"

namespace zv {

void GestureEvent::set_trigger_functions(const TriggerFunctions&) { throw NotImplementedError(); }
void GestureEvent::set_bodypart_names(const BodypartNames&) { throw NotImplementedError(); }
void GestureEvent::update() { throw NotImplementedError(); }
bool GestureEvent::get_state() { throw NotImplementedError(); }
void GestureEvent::notify_gesture_activated(const GesturePtr&) { throw NotImplementedError(); }
void GestureEvent::notify_gesture_deactivated(const GesturePtr&) { throw NotImplementedError(); }

}  // namespace zv
