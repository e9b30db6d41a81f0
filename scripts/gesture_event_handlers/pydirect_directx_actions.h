#pragma once
// Scan-code keys and clicks for programs that read raw input, such as games. Every operation
// is queued on the output worker and returns at once; the worker keeps the call order and does
// not wait the library's pause between queued operations.
//
// A press holds its key down for "handlers/game_keys/press_duration" before the up: a game
// that looks at the keyboard once a frame would miss a press of no length. The up is
// scheduled, so other keys' operations are not held up meanwhile; a later press of the same key
// waits for that up. A key that a key down holds is let up only by its key up: the scheduled up
// of a press of the same key leaves it down, and a key up that comes during a press lets the key
// up when the press ends.
#include <string>

#include "scripts/tools/config.h"

namespace zv::pydirect_directx_actions {

class Keyboard : public SettingsUser {
public:
    // Reads the press duration, seconds from 0 to 1 (ValueError naming the setting when it is
    // out of range), when built and again when saved settings are taken up. A handler that sends
    // game keys builds its keyboard with it, so a mode is refused at the switch rather than
    // failing in the frame loop.
    Keyboard();

    void key_press(const std::string& key) const;
    // Neither needs the setting: a key held down can always be let up.
    static void key_down(const std::string& key);
    static void key_up(const std::string& key);

    double press_duration() const { return _press_duration; }

private:
    double _press_duration;
};

class Clicker {
public:
    void left_click();
    void right_click();
    // Clicks on the calling thread, with the library's pause. Only the exact text "left"
    // clicks the left button; anything else the right one.
    void _click(const std::string& click = "left");
};

}  // namespace zv::pydirect_directx_actions
