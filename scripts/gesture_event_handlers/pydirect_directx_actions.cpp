#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

#include "scripts/platform/os.h"
#include "scripts/platform/output_worker.h"

namespace zv::pydirect_directx_actions {

using platform::os;
using platform::output_worker;

void Keyboard::key_press(const std::string& key) {
    output_worker().post([key] { os().scan_key_press(key); });
}

void Keyboard::key_down(const std::string& key) {
    output_worker().post([key] { os().scan_key_down(key); });
}

void Keyboard::key_up(const std::string& key) {
    output_worker().post([key] { os().scan_key_up(key); });
}

void Clicker::left_click() {
    // Stateless, so the queued click needs no object that could be gone by then.
    output_worker().post([] { Clicker()._click(); });
}

void Clicker::right_click() {
    output_worker().post([] { Clicker()._click("right"); });
}

void Clicker::_click(const std::string& click) {
    os().direct_click(click == "left" ? platform::Button::left : platform::Button::right);
}

}  // namespace zv::pydirect_directx_actions
