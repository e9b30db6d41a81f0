#pragma once
// The handler of the walking-on-the-spot event: walking holds one scan-code key down, and four
// walking triggers choose which; the four walking circles and the "walking" counter follow.
// Keys are let up only by `walking_release_action`, which the event calls before "clear", and
// only a key that walking pressed.
#include <cstdint>
#include <string>

#include "scripts/gesture_event_handlers/key_holds.h"
#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"
#include "scripts/gesture_event_handlers/walking_displays.h"

namespace zv {

// Its game keyboard's settings are taken up with the handler's.
class ExtremityWalkingActions : public SettingsUser {
public:
    SettingsCommit read_settings(const Settings& settings) const override { return _keyboard.read_settings(settings); }

    ExtremityWalkingActions(ExerciseDisplay& exercise_display, ExtremityCircles& extremity_circles);

    // Once until cleared: the circles "left_walking", "right_walking", "up_walking",
    // "down_walking" and the counter "walking", all at 0.
    void set_displays();
    // Key down first, then the counter.
    void walking_trigger_action(int64_t repeats, const std::string& current_key);
    void extremity_trigger_action(const std::string& extremity_name, int64_t repeats);
    void held_action(const std::string& current_key);
    void extremity_release_action(const std::string& extremity_name, int64_t repeats);
    void walking_release_action(const std::string& current_key);
    // Removes what this handler shows; lets no key up.
    void clear_display();

    const WalkingDisplays& displays() const { return _displays; }

private:
    WalkingDisplays _displays;
    pydirect_directx_actions::Keyboard _keyboard;
    KeyHolds _holds;
};

}  // namespace zv
