/*
 * Asks the X server directly for the pointer, button and keyboard state, without handling events.
 * Each query uses the connection opened by the constructor, so ok() must be true before calling
 * one. Buttons and position come from the same pointer request, while keys come from a bitmap of
 * keycodes.
 */
#include "tests/support/x11_input_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace zv::test {

InputState::InputState() : d_(XOpenDisplay(nullptr)) {}

InputState::~InputState() {
    if (d_) XCloseDisplay(d_);
}

namespace {

// The pointer's position on the root window and the button mask.
unsigned query_pointer(Display* d, ScreenPoint& at) {
    Window root, child;
    int win_x = 0, win_y = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &at.x, &at.y, &win_x, &win_y, &mask);
    return mask;
}

}  // namespace

ScreenPoint InputState::pointer() const {
    ScreenPoint at{0, 0};
    query_pointer(d_, at);
    return at;
}

std::vector<int> InputState::buttons_down() const {
    ScreenPoint at{0, 0};
    const unsigned mask = query_pointer(d_, at);
    std::vector<int> down;
    const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
    for (int i = 0; i < 5; ++i)
        if (mask & masks[i]) down.push_back(i + 1);
    return down;
}

std::vector<std::string> InputState::keys_down() const {
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    std::vector<std::string> down;
    // X keycodes start at 8, so the lower bits carry no key.
    for (int code = 8; code < 256; ++code) {
        // One bit per keycode: code 38 is bit 6 of byte 4.
        if (!(keys[code / 8] & (1 << (code % 8)))) continue;
        // Group 0 and level 0 give the unshifted name, whatever modifiers are held.
        const KeySym sym = XkbKeycodeToKeysym(d_, static_cast<KeyCode>(code), 0, 0);
        const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
        down.push_back(name ? name : "keycode " + std::to_string(code));
    }
    return down;
}

}  // namespace zv::test
