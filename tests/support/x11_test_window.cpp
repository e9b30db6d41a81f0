/*
 * Opens a real X window, gives it the focus and turns the input events it receives into short text
 * lines. The constructor returns only after the window is mapped and the focus request has been
 * processed, so input sent afterwards can reach it. The collecting call drains the event queue,
 * keeps the keyboard mapping current and appends typed characters to a text that persists between
 * calls. It needs an open display, so check ok() first.
 */
#include "tests/support/x11_test_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace zv::test {

TestWindow::TestWindow(int width, int height, int x, int y) {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return;
    const int s = DefaultScreen(d_);
    w_ = XCreateSimpleWindow(d_, RootWindow(d_, s), x, y, width, height, 0, 0, 0);
    XSelectInput(d_, w_,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                     StructureNotifyMask);
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // The server assigns the XKB event number at run time; it is kept to recognise those events
    // later.
    XkbQueryExtension(d_, &opcode, &xkb_event_, &error, &major, &minor);
    XkbSelectEvents(d_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    XMapWindow(d_, w_);
    XEvent e;
    // Wait for the mapping, since X refuses focus to a window that is not viewable.
    do XNextEvent(d_, &e);
    while (e.type != MapNotify);
    XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
    XSync(d_, False);
}

TestWindow::~TestWindow() {
    if (d_) XCloseDisplay(d_);
}

std::vector<std::string> TestWindow::collect(size_t count) {
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
        // XNextEvent would block on an empty queue and overrun the deadline.
        if (!XPending(d_)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == xkb_event_) {
            // Keymap changes come as XKB events; a client picks them up as any toolkit does.
            auto* xkb = reinterpret_cast<XkbEvent*>(&e);
            if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
        } else if (e.type == MappingNotify) {
            // Without the refresh, later lookups would use the old keysyms.
            XRefreshKeyboardMapping(&e.xmapping);
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
            seen.push_back((e.type == ButtonPress ? "press " : "release ") +
                           std::to_string(e.xbutton.button));
        } else if (e.type == KeyPress || e.type == KeyRelease) {
            char buf[16] = {};
            KeySym sym = NoSymbol;
            const int n = XLookupString(&e.xkey, buf, sizeof buf - 1, &sym, nullptr);
            const char* name = XKeysymToString(sym);
            seen.push_back((e.type == KeyPress ? "key_down " : "key_up ") +
                           std::string(name ? name : "?"));
            // Only presses add text, so a character is not doubled by its release; keys without
            // characters give n = 0.
            if (e.type == KeyPress) text.append(buf, n > 0 ? n : 0);
        }
    }
    return seen;
}

}  // namespace zv::test
