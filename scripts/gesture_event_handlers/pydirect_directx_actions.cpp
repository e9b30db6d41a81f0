#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

#include "scripts/platform/os.h"
#include "scripts/platform/output_worker.h"

namespace zv::pydirect_directx_actions {

using platform::Key;
using platform::KeyVocabulary;
using platform::OS;
using platform::os;
using platform::output_worker;

namespace {

// The scan-code library waits its pause after every operation. Each operation used to run on
// a thread of its own, so that pause held up nothing else; queued one after another on the
// worker, the pauses would add up (a walk holding two keys fell more than a second behind
// within two seconds). Queued operations are therefore sent without it, in their order.
void post_key(const std::string& name, void (OS::*send)(const Key&)) {
    output_worker().post([name, send] {
        if (auto key = platform::resolve_key(KeyVocabulary::scan_code, name)) (os().*send)(*key);
    });
}

platform::Button button_of(const std::string& click) {
    return click == "left" ? platform::Button::left : platform::Button::right;
}

}  // namespace

void Keyboard::key_press(const std::string& key) { post_key(key, &OS::press); }
void Keyboard::key_down(const std::string& key) { post_key(key, &OS::key_down); }
void Keyboard::key_up(const std::string& key) { post_key(key, &OS::key_up); }

void Clicker::left_click() {
    // Stateless, so the queued click needs no object that could be gone by then.
    output_worker().post([] { os().click(button_of("left")); });
}

void Clicker::right_click() {
    output_worker().post([] { os().click(button_of("right")); });
}

void Clicker::_click(const std::string& click) { os().direct_click(button_of(click)); }

}  // namespace zv::pydirect_directx_actions
