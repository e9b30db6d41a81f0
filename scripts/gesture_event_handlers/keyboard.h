#pragma once
// The general keyboard output object: shortcut chords, key presses by name, key combinations
// and typed text for the focused application. Also the dictation's text writer.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"
#include "scripts/platform/os.h"
#include "scripts/speech_module/text_writer.h"

namespace zv::keyboard {

class Keyboard : public TextWriter {
public:
    // Sends no game-key presses, and so reads no game-key setting.
    Keyboard();
    // Also presses game keys, through a scan-code keyboard of its own (which reads the press
    // duration).
    struct WithGameKeys {};
    explicit Keyboard(WithGameKeys);
    // The game keys' settings, read again (nothing without game keys).
    SettingsCommit read_settings(const Settings& settings) const {
        return game_keys_ ? game_keys_->read_settings(settings) : SettingsCommit{};
    }
    // Lets up the modifiers it still holds latched.
    ~Keyboard() override;
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Shortcuts (no arguments; sent on the caller's thread).
    void up_arrow_press();
    void down_arrow_press();
    void right_arrow_press();
    void left_arrow_press();
    void cut();
    void copy();
    void paste();
    void undo();
    void print();
    void switch_();  // "switch"
    void help();
    void close();
    void windows_key();
    void windows_run();
    void macros();
    void right_arrow();
    void left_arrow();
    void escape();
    void full_screen();
    void space();
    void page_up();
    void page_down();
    void volume_up();
    void volume_down();
    void save();

    // Scan-code key operations: queued on the output worker, the caller never waits. Key down
    // and key up need no setting; a press needs the game keys (RuntimeError without them).
    void key_press(const std::string& key);
    void key_down(const std::string& key);
    void key_up(const std::string& key);

    // One key pressed and released through the controller. A modifier ("ctrl", "shift", "alt",
    // "windows") latches instead: it stays down until the next other key has been pressed and
    // released (or has failed), so the in-air keyboard can type Ctrl, then C.
    void press(const platform::Key& key);
    // A single character (ValueError for longer text).
    void press(const std::string& character);
    // Lets up every latched modifier.
    void release_latched();

    // One chord of pyautogui-style key names, in the order given.
    void hotkey_combination(const std::vector<std::string>& keys);
    // Every key down in list order, then up in the same order. Every name is resolved before
    // any key goes down.
    void key_combination(const std::vector<std::string>& keys);
    void press_release_keys(const std::vector<std::string>& keys, bool press);

    // Types the phrase, then Enter.
    void type_write(const std::string& phrase) override;

    // Name -> controller key, 26 entries in their fixed order.
    const std::vector<std::pair<std::string, platform::Key>>& special_keys() const {
        return special_keys_;
    }
    // The special key of that name; KeyError when the map lacks it.
    const platform::Key& special_key(const std::string& name) const;

private:
    platform::Key resolve(const std::string& name) const;

    std::vector<std::pair<std::string, platform::Key>> special_keys_;
    std::vector<platform::Key> latched_;
    std::optional<pydirect_directx_actions::Keyboard> game_keys_;
};

// The operations reachable through the handler registry, with no arguments.
struct Shortcut {
    std::string name;
    void (Keyboard::*op)();
};
const std::vector<Shortcut>& shortcuts();
// Their names, in the same order.
const std::vector<std::string>& shortcut_names();
// Runs the shortcut of that name; false when there is none.
bool run_shortcut(Keyboard& keyboard, const std::string& name);

}  // namespace zv::keyboard
