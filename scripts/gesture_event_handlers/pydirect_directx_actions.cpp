#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "scripts/core/errors.h"
#include "scripts/platform/os.h"
#include "scripts/platform/output_worker.h"
#include "scripts/tools/config.h"

namespace zv::pydirect_directx_actions {

using platform::Key;
using platform::KeyVocabulary;
using platform::os;
using platform::output_worker;
using Clock = platform::OutputWorker::Clock;

namespace {

constexpr const char* kPressDuration = "handlers/game_keys/press_duration";

enum class KeyOp { press, down, up };

using HeldKeys = std::vector<std::pair<Key, Clock::time_point>>;

// Keys that a press holds down now, with the time their up is due. Touched on the worker only;
// never destroyed, since the worker lets the last keys up while the process exits.
HeldKeys& held_keys() {
    static HeldKeys* keys = new HeldKeys;
    return *keys;
}

HeldKeys::iterator find_held(const Key& key) {
    return std::find_if(held_keys().begin(), held_keys().end(), [&](const auto& h) { return h.first == key; });
}

void let_up(const Key& key) {
    if (auto held = find_held(key); held != held_keys().end()) held_keys().erase(held);
    os().key_up(key);
}

// Runs on the worker. The scan-code library waits its pause after every operation; queued one
// after another, the pauses would add up (a walk holding two keys fell more than a second
// behind within two seconds), so queued operations are sent without it.
void run_key_op(const Key& key, KeyOp op, Clock::duration hold) {
    auto holding = find_held(key);
    if (holding != held_keys().end()) {
        // Queued behind the up, which was posted first for the same time.
        output_worker().post_at(holding->second, [key, op, hold] { run_key_op(key, op, hold); });
        return;
    }
    switch (op) {
        case KeyOp::down: os().key_down(key); break;
        case KeyOp::up: os().key_up(key); break;
        case KeyOp::press: {
            os().key_down(key);
            const Clock::time_point due = Clock::now() + hold;
            held_keys().emplace_back(key, due);
            output_worker().post_at(due, [key] { let_up(key); });
            break;
        }
    }
}

void post_key(const std::string& name, KeyOp op, Clock::duration hold = {}) {
    output_worker().post([name, op, hold] {
        if (auto key = platform::resolve_key(KeyVocabulary::scan_code, name)) run_key_op(*key, op, hold);
    });
}

platform::Button button_of(const std::string& click) {
    return click == "left" ? platform::Button::left : platform::Button::right;
}

}  // namespace

Keyboard::Keyboard() : _press_duration(Config().get_number(kPressDuration)) {
    if (!(_press_duration >= 0 && _press_duration <= 1))
        throw ValueError({std::string("\"") + kPressDuration + "\" must be seconds from 0 to 1, not " +
                          Value(_press_duration).repr()});
}

void Keyboard::key_press(const std::string& key) {
    post_key(key, KeyOp::press,
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_press_duration)));
}
void Keyboard::key_down(const std::string& key) { post_key(key, KeyOp::down); }
void Keyboard::key_up(const std::string& key) { post_key(key, KeyOp::up); }

void Clicker::left_click() {
    // Stateless, so the queued click needs no object that could be gone by then.
    output_worker().post([] { os().click(button_of("left")); });
}

void Clicker::right_click() {
    output_worker().post([] { os().click(button_of("right")); });
}

void Clicker::_click(const std::string& click) { os().direct_click(button_of(click)); }

}  // namespace zv::pydirect_directx_actions
