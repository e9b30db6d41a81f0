#pragma once
// The handler of the exercise repetition events: game keys and clicks by scan code, and the
// exercise counters. One per handler registry, shared by every exercise event, so the flag
// "the counters are shown" is shared too: the first event set up in a mode shows them for all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

namespace zv {

class ExerciseDisplay;

// Its game keyboard's settings are taken up with the handler's.
class ExerciseActions : public SettingsUser {
public:
    SettingsCommit read_settings(const Settings& settings) const override { return _keyboard.read_settings(settings); }

    explicit ExerciseActions(ExerciseDisplay& exercise_display);

    // Once until cleared: shows the given exercises, or the activated exercises of the current
    // body mode ("modules/body/mode", then "body_gestures/exercises/<mode>"), at 0.
    void set_exercise_display(const std::optional<std::vector<std::string>>& exercises = std::nullopt);
    // "key_press", "left_click" and "right_click" act only on a matching repetition;
    // "key_down" always; then the exercise's counter shows `repeats`.
    void trigger_action(const std::string& exercise, bool matching_count, const std::string& action_type,
                        int64_t repeats = 0, const std::optional<std::string>& key = std::nullopt);
    void held_action(const std::string& action_type, const std::optional<std::string>& key = std::nullopt);
    void release_action(const std::string& action_type, const std::optional<std::string>& key = std::nullopt);
    void clear_exercise_display();

    bool exercises_displaying() const { return _exercises_displaying; }

private:
    ExerciseDisplay& _exercise_display;
    pydirect_directx_actions::Keyboard _keyboard;
    pydirect_directx_actions::Clicker _clicker;
    bool _exercises_displaying = false;
};

}  // namespace zv
