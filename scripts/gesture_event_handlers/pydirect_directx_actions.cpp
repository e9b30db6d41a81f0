#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

#include <algorithm>
#include <chrono>
#include <optional>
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

// A key the worker put down and has not let up yet.
struct DownKey {
    Key key;
    bool held = false;                          // by a key down, until its key up
    std::optional<Clock::time_point> press_up;  // a press's up is due then
};
using DownKeys = std::vector<DownKey>;

// Touched on the worker only; never destroyed, since the worker lets the last keys up while the
// process exits.
DownKeys& down_keys() {
    static DownKeys* keys = new DownKeys;
    return *keys;
}

DownKeys::iterator find_down(const Key& key) {
    return std::find_if(down_keys().begin(), down_keys().end(), [&](const DownKey& d) { return d.key == key; });
}

DownKey& note_down(const Key& key) {
    auto down = find_down(key);
    if (down != down_keys().end()) return *down;
    return down_keys().emplace_back(DownKey{key, false, std::nullopt});
}

// Forgets the key before the up is sent: an up that fails leaves no record of a key down.
void send_up(const Key& key) {
    if (auto down = find_down(key); down != down_keys().end()) down_keys().erase(down);
    os().key_up(key);
}

// The scheduled end of a press: a key that a key down holds stays down.
void end_press(const Key& key) {
    auto down = find_down(key);
    if (down == down_keys().end()) return;
    down->press_up.reset();
    if (!down->held) send_up(key);
}

// Runs on the worker. The scan-code library waits its pause after every operation; queued one
// after another, the pauses would add up (a walk holding two keys fell more than a second
// behind within two seconds), so queued operations are sent without it.
void run_key_op(const Key& key, KeyOp op, Clock::duration hold) {
    auto down = find_down(key);
    const bool pressing = down != down_keys().end() && down->press_up;
    switch (op) {
        case KeyOp::down:
            os().key_down(key);
            note_down(key).held = true;
            break;
        case KeyOp::up:
            // During a press the key stays down for the rest of it; the press's end lets it up.
            if (pressing)
                down->held = false;
            else
                send_up(key);
            break;
        case KeyOp::press: {
            if (pressing) {
                // Queued behind the up, which was posted first for the same time.
                output_worker().post_at(*down->press_up, [key, op, hold] { run_key_op(key, op, hold); });
                return;
            }
            os().key_down(key);
            const Clock::time_point due = Clock::now() + hold;
            note_down(key).press_up = due;
            output_worker().post_at(due, [key] { end_press(key); });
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

Keyboard::Keyboard() {
    _bind_setting(_press_duration, [](const Settings& settings) { return settings.seconds(kPressDuration); });
}

void Keyboard::key_press(const std::string& key) const {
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
