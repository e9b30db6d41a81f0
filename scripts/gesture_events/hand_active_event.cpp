/*
 * Sends "move" with the first two palm centre coordinates on each update, and counts as active
 * exactly while the hand's facing_camera slot is filled.
 */
#include "scripts/gesture_events/hand_active_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

HandActiveEvent::HandActiveEvent() : SimpleGestureEvent({"facing_camera"}, {"move"}, {"hand"}) {
    _gestures = {{"hand", {{"facing_camera", nullptr}}}};
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true)};
}

const ParamTable& HandActiveEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr HandActiveEvent::from_args(const KeywordArgs&) { return std::make_shared<HandActiveEvent>(); }

void HandActiveEvent::_check_state() { _state = _slot("hand", "facing_camera") != nullptr; }

void HandActiveEvent::update() {
    // Needs a filled slot, which is what a true _state from _check_state stands for.
    const Coords& palm = events::landmark(*events::last_position(_slot("hand", "facing_camera")), "palm_center");
    _call("move", {palm.at(0), palm.at(1)});
}

}  // namespace zv
