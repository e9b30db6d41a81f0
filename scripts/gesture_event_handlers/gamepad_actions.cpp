#include "scripts/gesture_event_handlers/gamepad_actions.h"

namespace zv {

namespace {
const char* const kWalking = "walking";  // the holder of the keys walking presses
}  // namespace

GamepadActions::GamepadActions(ExerciseDisplay& exercise_display, ExtremityCircles& extremity_circles)
    : _displays(exercise_display, extremity_circles), _keyboard(keyboard::Keyboard::WithGameKeys{}) {}

void GamepadActions::set_displays(const std::vector<std::string>& extremity_list) { _displays.show(extremity_list); }

void GamepadActions::walking_trigger_action(int64_t walking_repeats, const std::vector<std::string>& key_list) {
    _displays.walking_repeats(walking_repeats);
    for (const auto& key : key_list) {
        _holds.take(key, kWalking);
        _keyboard.key_down(key);
    }
}

void GamepadActions::extremity_trigger_action(const std::string& extremity_name, int64_t repeats,
                                              const std::optional<std::string>& key) {
    _displays.circle(extremity_name, repeats, true);
    if (!key) return;
    _holds.take(*key, extremity_name);
    _keyboard.key_down(*key);
}

void GamepadActions::held_action(const std::vector<std::string>& key_list) {
    for (const auto& key : key_list) {
        // A button's key is held from its touch on; any other key held here is walking's (a
        // walk going on after a hold phase, a walking-pad trigger touched mid-walk).
        if (!_holds.held(key)) _holds.take(key, kWalking);
        _keyboard.key_down(key);
    }
}

void GamepadActions::extremity_release_action(const std::string& extremity_name, int64_t repeats,
                                              const std::optional<std::string>& key) {
    _displays.circle(extremity_name, repeats, false);
    if (key && _holds.let_go(*key, extremity_name)) _keyboard.key_up(*key);
}

void GamepadActions::walking_release_action(const std::vector<std::string>& key_list) {
    for (const auto& key : key_list)
        if (_holds.let_go(key, kWalking)) _keyboard.key_up(key);
}

void GamepadActions::clear_display() { _displays.clear(); }

}  // namespace zv
