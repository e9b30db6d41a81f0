#pragma once
// The handler of the three gamepad modes: walking on the spot and touching trigger points hold
// keys down, through its own shortcut keyboard's scan-code keys; the circles of the mode and the
// "walking" counter follow. Keys are let up only by the two release functions, and each lets up
// only the keys its walk or its button pressed and nothing else still holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/gesture_event_handlers/key_holds.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/gesture_event_handlers/walking_displays.h"

namespace zv {

// Its game keys' settings are taken up with the handler's.
class GamepadActions : public SettingsUser {
public:
    SettingsCommit read_settings(const Settings& settings) const override { return _keyboard.read_settings(settings); }

    // Reads the game-key setting, as every handler of game keys does (errors as the scan-code
    // keyboard's).
    GamepadActions(ExerciseDisplay& exercise_display, ExtremityCircles& extremity_circles);

    // Once until cleared: the listed circles and the counter "walking", all at 0.
    void set_displays(const std::vector<std::string>& extremity_list);
    // The counter first, then a key down per key, in list order.
    void walking_trigger_action(int64_t walking_repeats, const std::vector<std::string>& key_list);
    void extremity_trigger_action(const std::string& extremity_name, int64_t repeats,
                                  const std::optional<std::string>& key = std::nullopt);
    void held_action(const std::vector<std::string>& key_list);
    void extremity_release_action(const std::string& extremity_name, int64_t repeats,
                                  const std::optional<std::string>& key = std::nullopt);
    void walking_release_action(const std::vector<std::string>& key_list);
    // Removes what this handler shows; lets no key up.
    void clear_display();

    const WalkingDisplays& displays() const { return _displays; }

private:
    WalkingDisplays _displays;
    keyboard::Keyboard _keyboard;
    KeyHolds _holds;
};

}  // namespace zv
