/*
 * Turns exercise repetitions into keys and clicks while the counters of the shared display follow.
 * set_exercise_display fills the counters once, and its flag makes further calls do nothing until
 * clear_exercise_display resets it. The action functions choose what to send from the action
 * type's text. A key sent down by trigger_action or held_action stays down until release_action
 * gets the same type and key, as clearing the display sends no input.
 */
#include "scripts/gesture_event_handlers/exercise_actions.h"

#include <iostream>

#include "scripts/gesture_event_handlers/exercise_display.h"
#include "scripts/tools/config.h"

namespace zv {

ExerciseActions::ExerciseActions(ExerciseDisplay& exercise_display) : _exercise_display(exercise_display) {}

void ExerciseActions::set_exercise_display(const std::optional<std::vector<std::string>>& exercises) {
    if (_exercises_displaying) return;
    std::vector<std::string> names;
    if (exercises) {
        names = *exercises;
    } else {
        // The mode's text becomes the last part of the path, so only that mode's exercises are
        // looked through.
        const Settings settings = Settings::reading();
        const Value mode = settings.get("modules/body/mode");
        for (const auto& [name, exercise] : settings.get("body_gestures/exercises/" + mode.str()).as_dict())
            if (exercise.as_dict().at(Value("activated")).truthy()) names.push_back(name.str());
    }
    _exercise_display.set_exercise_display(names);
    // Set only after the display has taken the names: if a settings lookup throws, the flag stays
    // false and the next call tries again.
    _exercises_displaying = true;
}

void ExerciseActions::trigger_action(const std::string& exercise, bool matching_count, const std::string& action_type,
                                     int64_t repeats, const std::optional<std::string>& key) {
    // A press or click on a repetition that does not match falls through every branch, sends
    // nothing and still reaches the counter update.
    if (action_type == "key_press" && matching_count) {
        if (key) _keyboard.key_press(*key);
    } else if (action_type == "left_click" && matching_count) {
        _clicker.left_click();
    } else if (action_type == "right_click" && matching_count) {
        _clicker.right_click();
    } else if (action_type == "key_down") {
        if (key) _keyboard.key_down(*key);
    }
    // Every repetition is shown, whether or not it acted.
    _exercise_display.update_exercise_repeats(exercise, repeats);
}

void ExerciseActions::held_action(const std::string& action_type, const std::optional<std::string>& key) {
    if (action_type == "key_down" && key) _keyboard.key_down(*key);
}

void ExerciseActions::release_action(const std::string& action_type, const std::optional<std::string>& key) {
    std::cout << "RELEASED" << std::endl;
    // Only "key_down" leaves a key held; presses and clicks have nothing to undo here.
    if (action_type == "key_down" && key) _keyboard.key_up(*key);
}

void ExerciseActions::clear_exercise_display() {
    _exercise_display.clear_exericse_display();
    _exercises_displaying = false;
}

}  // namespace zv
