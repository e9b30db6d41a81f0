/*
 * Holds a movement key down during walking and passes circle and counter changes to the displays.
 * Each key is claimed in the hold record under one holder name before it is sent down, and
 * walking_release_action lets it up only if that claim can be given back. The extremity functions
 * touch circles alone and send no keys.
 */
#include "scripts/gesture_event_handlers/extremity_walking_actions.h"

namespace zv {

namespace {
const char* const kWalking = "walking";
}  // namespace

ExtremityWalkingActions::ExtremityWalkingActions(ExerciseDisplay& exercise_display, ExtremityCircles& extremity_circles)
    : _displays(exercise_display, extremity_circles) {}

void ExtremityWalkingActions::set_displays() {
    _displays.show({"left_walking", "right_walking", "up_walking", "down_walking"});
}

void ExtremityWalkingActions::walking_trigger_action(int64_t repeats, const std::string& current_key) {
    _holds.take(current_key, kWalking);
    _keyboard.key_down(current_key);
    _displays.walking_repeats(repeats);
}

void ExtremityWalkingActions::extremity_trigger_action(const std::string& extremity_name, int64_t repeats) {
    _displays.circle(extremity_name, repeats, true);
}

void ExtremityWalkingActions::held_action(const std::string& current_key) {
    // Claimed here too, since the current key may differ from the one the walk began with;
    // walking_release_action needs the claim to let it up.
    _holds.take(current_key, kWalking);
    _keyboard.key_down(current_key);
}

void ExtremityWalkingActions::extremity_release_action(const std::string& extremity_name, int64_t repeats) {
    _displays.circle(extremity_name, repeats, false);
}

void ExtremityWalkingActions::walking_release_action(const std::string& current_key) {
    // When let_go answers false, no key up is sent.
    if (_holds.let_go(current_key, kWalking)) _keyboard.key_up(current_key);
}

void ExtremityWalkingActions::clear_display() { _displays.clear(); }

}  // namespace zv
