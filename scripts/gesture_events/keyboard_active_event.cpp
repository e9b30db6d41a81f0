/*
 * Collects the configured fingertips of both hands on each update and sends them as one "move".
 * The finger list is read and checked once, in the constructor, so update works from ready
 * landmark names. When the event is forced off, "clear" goes out in place of further moves.
 */
#include "scripts/gesture_events/keyboard_active_event.h"

#include "scripts/gesture_events/event_support.h"
#include "scripts/hand_module/hand_position.h"

namespace zv {

KeyboardActiveEvent::KeyboardActiveEvent()
    : SimpleGestureEvent({"facing_camera"}, {"move", "clear"}, {"dom_hand", "off_hand"}) {
    _gestures = {{"dom_hand", {{"facing_camera", nullptr}}}, {"off_hand", {{"facing_camera", nullptr}}}};
    std::vector<std::string> tips;
    static const NameSet fingers{"thumb", "index", "middle", "ring", "pinky"};
    for (const auto& finger : events::setting_texts("events/keyboard/landmarks")) {
        // Only these have a tip landmark: anything else would fail on every frame.
        if (!fingers.count(finger))
            throw RuntimeError("KeyboardActiveEvent: '" + finger + "' in events/keyboard/landmarks is not a finger");
        tips.push_back(finger + "_tip");
    }
    // Both hands share the same list of tips.
    _required_landmarks = {{"dom_hand", tips}, {"off_hand", tips}};
    _trigger_specs = {trigger_with("move", {arg::Fingertips}, true), no_arg_trigger("clear", true)};
}

const ParamTable& KeyboardActiveEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr KeyboardActiveEvent::from_args(const KeywordArgs&) {
    return std::make_shared<KeyboardActiveEvent>();
}

// Active for the whole stay in the model: "move" goes out on every frame.
void KeyboardActiveEvent::_check_state() { _state = true; }

FingertipMap KeyboardActiveEvent::get_landmarks() const {
    FingertipMap out;
    for (const auto& [role, names] : _required_landmarks) {
        const GesturePtr& gesture = _slot(role, "facing_camera");
        // A hand not facing the camera is left out of the map altogether, rather than listed with
        // an empty set, because out[role] is created only after this test.
        if (!gesture) continue;
        FingertipSet& tips = out[role];
        PositionPtr position = events::last_position(gesture);
        for (const auto& name : names) {
            const Coords& c = events::landmark(*position, name);
            // Cutting the 4 characters of "_tip" gives back the finger name that pinch_ratio
            // takes: "index_tip" becomes "index". This relies on the suffix added in the
            // constructor.
            tips.insert(Fingertip{c.at(0), c.at(1), name, pinch_ratio(*position, name.substr(0, name.size() - 4)),
                                  position->is_seen()});
        }
    }
    return out;
}

void KeyboardActiveEvent::update() { _call("move", {get_landmarks()}); }

void KeyboardActiveEvent::force_deactivate() { _call("clear"); }

}  // namespace zv
