/*
 * Turns named shortcuts, single keys and key combinations into calls on the platform layer. Fixed
 * shortcuts go straight to it, and a table of member pointers lets a caller run them by name.
 * Single keys take a different path: a pressed modifier stays down in latched_ until the next
 * ordinary key has been pressed, which then lets all of them up, and the destructor lets up what
 * is left. Combinations given as lists of names are resolved to keys first, then pressed and
 * released without touching latched_.
 */
#include "scripts/gesture_event_handlers/keyboard.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

namespace zv::keyboard {

using platform::Key;
using platform::KeyVocabulary;
using platform::os;
using platform::SpecialKey;

namespace {

// Each name here must resolve in the controller vocabulary, because the constructor dereferences
// the result without checking it.
const char* const kSpecialKeyNames[] = {
    "esc",  "ctrl", "shift", "alt", "windows", "enter", "backspace", "f1",     "f2",
    "f3",   "f4",   "f5",    "f6",  "f7",      "f8",    "f9",        "f10",    "f11",
    "f12",  "print_screen",  "insert", "delete", "home", "end",      "page_up", "page_down",
};

// Decides which keys press() latches instead of tapping.
bool is_modifier(const Key& key) {
    switch (key.special) {
        case SpecialKey::ctrl:
        case SpecialKey::shift:
        case SpecialKey::alt:
        case SpecialKey::cmd: return true;
        default: return false;
    }
}

// The four arrow presses that call this go through scan_key_press, whereas right_arrow and
// left_arrow use press_key.
void scan_press(const std::string& key) { os().scan_key_press(key); }

}  // namespace

Keyboard::Keyboard() {
    for (const char* name : kSpecialKeyNames)
        special_keys_.emplace_back(name, *platform::resolve_key(KeyVocabulary::controller, name));
}

// Delegates first, so the special keys are in place as well; key_press works only on a keyboard
// built this way.
Keyboard::Keyboard(WithGameKeys) : Keyboard() { game_keys_.emplace(); }

// An exact, case-sensitive search that throws KeyError for an unlisted name. The reference points
// into special_keys_, so it must not outlive this keyboard.
const Key& Keyboard::special_key(const std::string& name) const {
    for (const auto& [n, key] : special_keys_)
        if (n == name) return key;
    throw KeyError(name);
}

void Keyboard::up_arrow_press() { scan_press("up"); }
void Keyboard::down_arrow_press() { scan_press("down"); }
void Keyboard::right_arrow_press() { scan_press("right"); }
void Keyboard::left_arrow_press() { scan_press("left"); }
void Keyboard::cut() { os().hotkey({"ctrl", "x"}); }
void Keyboard::copy() { os().hotkey({"ctrl", "c"}); }
void Keyboard::paste() { os().hotkey({"ctrl", "v"}); }
void Keyboard::undo() { os().hotkey({"ctrl", "z"}); }
void Keyboard::print() { os().hotkey({"ctrl", "p"}); }
void Keyboard::switch_() { os().hotkey({"ctrl", "shift", "tab"}); }
void Keyboard::help() { os().hotkey({"f1"}); }
void Keyboard::close() { os().hotkey({"alt", "f4"}); }
void Keyboard::windows_key() { os().hotkey({"win"}); }
void Keyboard::windows_run() { os().hotkey({"win", "r"}); }
void Keyboard::macros() {
    windows_run();
    // The newline submits the command in the box that win+r opened, so windows_run must come
    // first.
    os().typewrite("cmd\n");
}
void Keyboard::right_arrow() { os().press_key("right"); }
void Keyboard::left_arrow() { os().press_key("left"); }
void Keyboard::escape() { os().hotkey({"esc"}); }
void Keyboard::full_screen() { os().hotkey({"shift", "f5"}); }
void Keyboard::space() { os().hotkey({"space"}); }
void Keyboard::page_up() { os().hotkey({"pageup"}); }
void Keyboard::page_down() { os().hotkey({"pagedown"}); }
void Keyboard::volume_up() { os().hotkey({"volumeup"}); }
void Keyboard::volume_down() { os().hotkey({"volumedown"}); }
void Keyboard::save() { os().hotkey({"ctrl", "s"}); }

void Keyboard::key_press(const std::string& key) {
    if (!game_keys_) throw RuntimeError("This keyboard was built without game keys: it cannot press " + key);
    game_keys_->key_press(key);
}
// Unlike key_press, this and key_up call static functions and need no game_keys_.
void Keyboard::key_down(const std::string& key) { pydirect_directx_actions::Keyboard::key_down(key); }
void Keyboard::key_up(const std::string& key) { pydirect_directx_actions::Keyboard::key_up(key); }

Keyboard::~Keyboard() {
    // An exception leaving a destructor would end the program, so a failed release is only
    // reported.
    try {
        release_latched();
    } catch (const std::exception& e) {
        std::cerr << "Could not release the latched keys: " << error_text(e) << std::endl;
    }
}

// Pressing shift and then "a" sends shift down, "a" pressed, shift up. Pressing shift twice still
// sends one key down, and the second press does not let it up.
void Keyboard::press(const Key& key) {
    if (is_modifier(key)) {
        if (std::find(latched_.begin(), latched_.end(), key) == latched_.end()) {
            os().key_down(key);
            // Recorded only after key_down returns, so a modifier that failed to go down is not
            // listed as held.
            latched_.push_back(key);
        }
        return;
    }
    try {
        os().press(key);
    } catch (...) {
        // The modifiers were for this key: a failed key must not leave them held.
        try {
            release_latched();
        } catch (...) {
        }
        // Any second error from the release was swallowed above, so the caller gets the one that
        // made the key fail.
        throw;
    }
    release_latched();
}

void Keyboard::press(const std::string& character) {
    auto key = platform::resolve_key(KeyVocabulary::controller, character);
    // Special keys come through special_key(); a name here must be one character.
    if (key->special != SpecialKey::none) throw ValueError(std::vector<std::string>{character});
    press(*key);
}

// Lets modifiers up in the reverse of the order they went down: ctrl then shift is passed on as
// shift, ctrl. The list is cleared before the call, so if that throws, the keys are already
// forgotten and a later call does not try them again.
void Keyboard::release_latched() {
    std::vector<Key> keys(latched_.rbegin(), latched_.rend());
    latched_.clear();
    os().key_up_all(keys);
}

void Keyboard::hotkey_combination(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    os().hotkey(keys);
}

Key Keyboard::resolve(const std::string& name) const {
    // The controller vocabulary is exactly the characters and the special-key names.
    return *platform::resolve_key(KeyVocabulary::controller, name);
}

// All names are resolved before the first key goes down, so an exception while resolving leaves no
// key held.
void Keyboard::key_combination(const std::vector<std::string>& keys) {
    std::vector<Key> resolved;
    resolved.reserve(keys.size());
    for (const auto& name : keys) resolved.push_back(resolve(name));
    // Counts the keys that did go down. If the third of three throws, down is 2 and just the first
    // two are let up before the error is passed on.
    size_t down = 0;
    try {
        for (; down < resolved.size(); ++down) os().key_down(resolved[down]);
    } catch (...) {
        try {
            os().key_up_all({resolved.begin(), resolved.begin() + static_cast<std::ptrdiff_t>(down)});
        } catch (...) {
        }
        throw;
    }
    os().key_up_all(resolved);
}

// Keys pressed here are not added to latched_, so neither the next press() nor the destructor lets
// them up: the caller must call again with the same names and press false.
void Keyboard::press_release_keys(const std::vector<std::string>& keys, bool press) {
    std::vector<Key> resolved;
    resolved.reserve(keys.size());
    for (const auto& name : keys) resolved.push_back(resolve(name));
    for (const auto& key : resolved) {
        if (press)
            os().key_down(key);
        else
            os().key_up(key);
    }
}

// The added newline submits the phrase; an empty phrase still sends the newline.
void Keyboard::type_write(const std::string& phrase) { os().typewrite(phrase + "\n"); }

// The single source for shortcut_names and run_shortcut: a new entry here reaches both, and the
// table's order is the order of the names.
const std::vector<Shortcut>& shortcuts() {
    static const std::vector<Shortcut> table = {
        {"up_arrow_press", &Keyboard::up_arrow_press},
        {"down_arrow_press", &Keyboard::down_arrow_press},
        {"right_arrow_press", &Keyboard::right_arrow_press},
        {"left_arrow_press", &Keyboard::left_arrow_press},
        {"cut", &Keyboard::cut},
        {"copy", &Keyboard::copy},
        {"paste", &Keyboard::paste},
        {"undo", &Keyboard::undo},
        {"print", &Keyboard::print},
        {"save", &Keyboard::save},
        {"switch", &Keyboard::switch_},
        {"help", &Keyboard::help},
        {"close", &Keyboard::close},
        {"windows_key", &Keyboard::windows_key},
        {"windows_run", &Keyboard::windows_run},
        {"macros", &Keyboard::macros},
        {"right_arrow", &Keyboard::right_arrow},
        {"left_arrow", &Keyboard::left_arrow},
        {"escape", &Keyboard::escape},
        {"full_screen", &Keyboard::full_screen},
        {"space", &Keyboard::space},
        {"page_up", &Keyboard::page_up},
        {"page_down", &Keyboard::page_down},
        {"volume_up", &Keyboard::volume_up},
        {"volume_down", &Keyboard::volume_down},
    };
    return table;
}

const std::vector<std::string>& shortcut_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& s : shortcuts()) out.push_back(s.name);
        return out;
    }();
    return names;
}

// Returns false, with nothing pressed, for a name not in the table; an exception from the shortcut
// itself passes through to the caller.
bool run_shortcut(Keyboard& kb, const std::string& name) {
    for (const auto& s : shortcuts())
        if (s.name == name) {
            (kb.*s.op)();
            return true;
        }
    return false;
}

}  // namespace zv::keyboard
