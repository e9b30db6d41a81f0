/*
 * Turns finger gestures of both hands into "click" and "release" calls. _gestures tells what is
 * active now and _click_held what has been clicked but not yet released; comparing the two for
 * each role and gesture shows when a release is due. Both maps are filled with the same keys
 * before the first check.
 */
#include "scripts/gesture_events/keyboard_click_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

namespace {

NameSet keyboard_gesture_names() {
    // The finger and the configured type are joined by an underscore, so "index" with a type
    // "pinch" would give "index_pinch".
    const std::string suffix = "_" + Settings::reading().text("events/keyboard/gesture_type");
    NameSet out;
    for (const auto& finger : events::setting_texts("events/keyboard/landmarks")) out.insert(finger + suffix);
    return out;
}

}  // namespace

KeyboardClickEvent::KeyboardClickEvent()
    : SimpleGestureEvent(keyboard_gesture_names(), {"click", "release"}, {"dom_hand", "off_hand"}) {
    initialise_gestures();
    _pressing_roles = {"dom_hand", "off_hand"};
    _trigger_specs = {trigger_with("click", {arg::Text, arg::Text, arg::Number}, true),
                      trigger_with("release", {arg::Text, arg::Text}, true)};
}

const ParamTable& KeyboardClickEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr KeyboardClickEvent::from_args(const KeywordArgs&) {
    return std::make_shared<KeyboardClickEvent>();
}

void KeyboardClickEvent::initialise_gestures() {
    for (const auto& role : _bodypart_types) {
        auto& slots = _gestures[role];
        auto& held = _click_held[role];
        for (const auto& name : _gesture_types) {
            slots[name] = nullptr;
            held[name] = false;
        }
    }
}

void KeyboardClickEvent::_check_state() {
    for (const auto& [role, slots] : _gestures) {
        for (const auto& [name, gesture] : slots) {
            // A held click keeps the event active after its gesture has gone, so that update still
            // gets to send the release.
            if (gesture || _click_held[role][name]) {
                _state = true;
                return;
            }
        }
    }
    _state = false;
}

void KeyboardClickEvent::update() {
    for (auto& [role, slots] : _gestures) {
        for (auto& [name, gesture] : slots) {
            bool& held = _click_held[role][name];
            if (gesture) {
                // Set before the call, so a release stays due even if the click handler throws.
                held = true;
                _call("click", {role, name, gesture->get_time_held()});
            } else if (held) {
                // Cleared first, so the same click is not released twice.
                held = false;
                _call("release", {role, name});
            }
        }
    }
}

// Every click still held gets its release, as the touch and pen events do.
void KeyboardClickEvent::force_deactivate() {
    ReleaseSteps steps;
    for (auto& [role, held_by_name] : _click_held) {
        for (auto& [name, held] : held_by_name) {
            if (!held) continue;
            // Clearing the flag here also means a second forced deactivation sends nothing for
            // this click.
            held = false;
            steps.run([&] { _call("release", {role, name}); });
        }
    }
    steps.finish();
}

}  // namespace zv
