/*
 * Drives the pointer, wheel and keyboard of a Linux desktop with faked XTest events, reports
 * monitor geometry, and feeds touch and pen frames to uinput devices. The X connection opens on
 * the first call that needs it and is shared under mutex_; private helpers such as send_key and
 * root_size take no lock, because the mutex is not recursive and their callers already hold it. A
 * key or character becomes a keysym, then keycode_for finds a keycode for it, borrowing an unused
 * one if need be. Touch and pen calls need their device created first and leave the reason for a
 * failure in a per-thread text. Browser launches stay off the X connection and run on a worker.
 */
#include "scripts/platform/x11_os.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>

#include "scripts/core/errors.h"

namespace zv::platform {

namespace {

// Per thread, so a failure must be read with last_error_text() on the thread that made the failing
// call. Success does not clear it: the text means something only right after a call that returned
// false or 0.
thread_local std::string t_last_error;

// Replaces Xlib's default handler, which ends the process on a protocol error. Xlib ignores the
// return value.
int ignore_x_error(Display*, XErrorEvent* e) {
    std::cerr << "X11 error " << static_cast<int>(e->error_code) << " (request "
              << static_cast<int>(e->request_code) << ")" << std::endl;
    return 0;
}

// Runs at program load and again from display(); the once_flag makes the second call harmless, and
// covers a connection opened before this unit's globals are set up.
void init_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignore_x_error);
    });
}

// Xlib must be told about threads before any other Xlib call of the process (the preview
// window's toolkit may open its own connection early), so this runs when the program loads.
const bool g_threads_initialised = (init_xlib(), true);


// Gives NoSymbol for a key without an X counterpart, which send_key then skips without an error.
unsigned long special_keysym(SpecialKey k) {
    using SK = SpecialKey;
    switch (k) {
        case SK::none: return NoSymbol;
        case SK::alt: return XK_Alt_L;
        case SK::alt_r: return XK_Alt_R;
        case SK::backspace: return XK_BackSpace;
        case SK::caps_lock: return XK_Caps_Lock;
        case SK::cmd: return XK_Super_L;
        case SK::cmd_r: return XK_Super_R;
        case SK::ctrl: return XK_Control_L;
        case SK::ctrl_r: return XK_Control_R;
        case SK::delete_: return XK_Delete;
        case SK::down: return XK_Down;
        case SK::end: return XK_End;
        case SK::enter: return XK_Return;
        case SK::esc: return XK_Escape;
        case SK::home: return XK_Home;
        case SK::insert: return XK_Insert;
        case SK::left: return XK_Left;
        case SK::menu: return XK_Menu;
        case SK::num_lock: return XK_Num_Lock;
        case SK::page_down: return XK_Next;
        case SK::page_up: return XK_Prior;
        case SK::pause: return XK_Pause;
        case SK::print_screen: return XK_Print;
        case SK::right: return XK_Right;
        case SK::scroll_lock: return XK_Scroll_Lock;
        case SK::shift: return XK_Shift_L;
        case SK::shift_r: return XK_Shift_R;
        case SK::space: return XK_space;
        case SK::tab: return XK_Tab;
        case SK::up: return XK_Up;
        case SK::volume_up: return 0x1008FF13;
        case SK::volume_down: return 0x1008FF11;
        case SK::volume_mute: return 0x1008FF12;
        case SK::media_play_pause: return 0x1008FF14;
        case SK::media_stop: return 0x1008FF15;
        case SK::media_previous: return 0x1008FF16;
        case SK::media_next: return 0x1008FF17;
        case SK::numpad_add: return XK_KP_Add;
        case SK::numpad_subtract: return XK_KP_Subtract;
        case SK::numpad_multiply: return XK_KP_Multiply;
        case SK::numpad_divide: return XK_KP_Divide;
        case SK::numpad_decimal: return XK_KP_Decimal;
        case SK::numpad_enter: return XK_KP_Enter;
        case SK::help: return XK_Help;
        case SK::sleep: return 0x1008FF2F;
        default: break;
    }
    // Relies on f1 to f24 being consecutive both in SpecialKey and among the X keysyms: f5 is 4
    // past f1, so it gives XK_F1 + 4, which is XK_F5. The digits of the numeric pad below work the
    // same way.
    if (k >= SK::f1 && k <= SK::f24)
        return XK_F1 + (static_cast<int>(k) - static_cast<int>(SK::f1));
    if (k >= SK::numpad0 && k <= SK::numpad9)
        return XK_KP_0 + (static_cast<int>(k) - static_cast<int>(SK::numpad0));
    return NoSymbol;
}

// Line breaks, tab and backspace become the keys that produce them. Printable Latin-1 characters
// have keysyms equal to their code points; the rest use X's Unicode range, 0x01000000 plus the
// code point, so U+20AC gives 0x010020AC.
unsigned long character_keysym(char32_t c) {
    if (c == U'\n' || c == U'\r') return XK_Return;
    if (c == U'\t') return XK_Tab;
    if (c == U'\b') return XK_BackSpace;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000UL + c;
}

// A special key wins: the character counts only when special is none.
unsigned long key_keysym(const Key& key) {
    return key.special != SpecialKey::none ? special_keysym(key.special)
                                           : character_keysym(key.character);
}

}  // namespace

X11OS::X11OS() = default;

X11OS::~X11OS() {
    std::lock_guard lock(mutex_);
    // Without a connection nothing was ever remapped, so there is nothing to undo.
    if (!dpy_) return;
    // Give the borrowed keycodes back.
    for (const auto& [keysym, keycode] : remapped_) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(dpy_, static_cast<int>(keycode), 2, none, 1);
    }
    XSync(dpy_, False);
    XCloseDisplay(dpy_);
}

// A failed open leaves dpy_ null, so the next call tries again. XOpenDisplay(nullptr) reads
// DISPLAY by itself; the variable is fetched here just for the error message.
Display* X11OS::display() {
    if (dpy_) return dpy_;
    init_xlib();
    const char* name = std::getenv("DISPLAY");
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) throw RuntimeError({"Cannot open the X display ", name ? name : "(DISPLAY not set)"});
    return dpy_;
}

// Uses dpy_ directly, so display() must have succeeded earlier in the calling method. XFlush sends
// the queued requests without waiting for the server to handle them.
void X11OS::flush() { XFlush(dpy_); }

Point X11OS::cursor_position() {
    std::lock_guard lock(mutex_);
    Display* d = display();
    Window root_return, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

void X11OS::set_cursor_position(Point p) {
    std::lock_guard lock(mutex_);
    Display* d = display();
    XTestFakeMotionEvent(d, DefaultScreen(d), p.x, p.y, CurrentTime);
    // Waits until the server has handled the move, so what follows this call finds the pointer at
    // its new place.
    XSync(d, False);
}

// Queues the event only; the caller holds mutex_ and flushes afterwards.
void X11OS::send_button(unsigned button, bool down) {
    XTestFakeButtonEvent(display(), button, down ? True : False, CurrentTime);
}

namespace {
// X numbers the buttons left, middle, right, so middle is 2 and right is 3.
unsigned x_button(Button b) {
    switch (b) {
        case Button::left: return 1;
        case Button::middle: return 2;
        case Button::right: return 3;
    }
    return 1;
}
}  // namespace

void X11OS::button_down(Button b) {
    std::lock_guard lock(mutex_);
    send_button(x_button(b), true);
    flush();
}

void X11OS::button_up(Button b) {
    std::lock_guard lock(mutex_);
    send_button(x_button(b), false);
    flush();
}

void X11OS::scroll(double dx, double dy) {
    std::lock_guard lock(mutex_);
    // Opens the connection even when both deltas are zero, because flush() at the end needs it.
    display();
    // Wheel units as Windows counts them (120 a notch); X11 only knows whole notches, so
    // what is left below a notch waits for the next scroll on that axis.
    const double values[2] = {dx, dy};
    for (int axis = 0; axis < 2; ++axis) {
        if (values[axis] == 0) continue;
        // The cast drops fractions of a unit. A scroll of 0.5 stores 60 units and clicks nothing;
        // a second 0.5 makes 120 and sends one click.
        wheel_units_[axis] += static_cast<long>(values[axis] * 120);
        const long notches = wheel_units_[axis] / 120;
        // Division truncates toward zero, so the remainder keeps its sign: -180 units give -1
        // notch and leave -60.
        wheel_units_[axis] -= notches * 120;
        // X reports the wheel as buttons: 4 and 5 for up and down, 7 and 6 for right and left.
        // With zero notches the choice does not matter, as the loop below sends nothing.
        const unsigned button = axis == 1 ? (notches > 0 ? 4 : 5) : (notches > 0 ? 7 : 6);
        for (long i = 0; i < (notches < 0 ? -notches : notches); ++i) {
            send_button(button, true);
            send_button(button, false);
        }
    }
    flush();
}

// Tries codes already borrowed, then the keymap, then borrows a spare one. Returns 0 when the
// character cannot be typed.
unsigned X11OS::keycode_for(unsigned long keysym, bool& shift) {
    Display* d = display();
    shift = false;
    // A character that was remapped before keeps its code, so its release finds the code its press
    // used and no further spare is taken.
    if (auto it = remapped_.find(keysym); it != remapped_.end()) return it->second;
    const KeyCode kc = XKeysymToKeycode(d, keysym);
    if (kc != 0) {
        // Level 0 is the plain key and level 1 the shifted one. On a usual layout XK_A is found on
        // the key whose level 0 is XK_a, so it needs Shift, while XK_a does not.
        if (XkbKeycodeToKeysym(d, kc, 0, 0) != keysym && XkbKeycodeToKeysym(d, kc, 0, 1) == keysym)
            shift = true;
        return kc;
    }
    // The keymap lacks the character: borrow a keycode that has no symbols. Borrowed codes are
    // reused round robin and given back when the backend closes, so a client that reads the
    // keymap late still finds the character there.
    if (!spare_scanned_) {
        // One scan per backend: once codes are borrowed they no longer look empty, so a later scan
        // would miss them.
        spare_scanned_ = true;
        int min_kc = 0, max_kc = 0, per = 0;
        XDisplayKeycodes(d, &min_kc, &max_kc);
        KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min_kc), max_kc - min_kc + 1, &per);
        // Collects at most eight free codes, from the highest keycode down.
        for (int kcode = max_kc; kcode >= min_kc && spare_keycodes_.size() < 8; --kcode) {
            bool empty = true;
            // The table holds `per` keysyms for each keycode, starting at min_kc. With min_kc 8
            // and per 7, keycode 10 starts at index 14. A keycode is spare only if all its entries
            // are NoSymbol.
            for (int i = 0; i < per; ++i)
                if (syms[(kcode - min_kc) * per + i] != NoSymbol) empty = false;
            if (empty) spare_keycodes_.push_back(static_cast<unsigned>(kcode));
        }
        XFree(syms);
    }
    if (spare_keycodes_.empty()) return 0;
    // With eight spares, the ninth new character takes the first spare again.
    const unsigned spare = spare_keycodes_[next_spare_ % spare_keycodes_.size()];
    ++next_spare_;
    // Forgets the character that held this code before; otherwise a later lookup would return a
    // code that now types something else.
    for (auto it = remapped_.begin(); it != remapped_.end(); ++it)
        if (it->second == spare) {
            remapped_.erase(it);
            break;
        }
    // The same keysym on both levels types the character whether or not Shift is held, which is
    // why `shift` stays false here.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(d, static_cast<int>(spare), 2, syms, 1);
    // The server must have the new mapping before the key event that uses it arrives.
    XSync(d, False);
    remapped_[keysym] = spare;
    return spare;
}

// Sends one press or release, with Shift around it if needed: Shift goes down before the key and
// comes up after it. Keysyms that have no keycode are skipped silently. The caller holds mutex_
// and syncs.
void X11OS::send_key(unsigned long keysym, bool down) {
    if (keysym == NoSymbol) return;
    Display* d = display();
    bool shift = false;
    const unsigned kc = keycode_for(keysym, shift);
    if (kc == 0) return;
    const unsigned shift_kc = XKeysymToKeycode(d, XK_Shift_L);
    if (down) {
        if (shift) {
            XTestFakeKeyEvent(d, shift_kc, True, CurrentTime);
            shifted_.insert(kc);
        }
        XTestFakeKeyEvent(d, kc, True, CurrentTime);
    } else {
        XTestFakeKeyEvent(d, kc, False, CurrentTime);
        // Goes by what the press recorded, not by the fresh `shift` value, so a Shift that was not
        // pressed here for this key is not released.
        if (shifted_.erase(kc)) XTestFakeKeyEvent(d, shift_kc, False, CurrentTime);
    }
}

void X11OS::key_down(const Key& key) {
    std::lock_guard lock(mutex_);
    send_key(key_keysym(key), true);
    XSync(display(), False);
}

void X11OS::key_up(const Key& key) {
    std::lock_guard lock(mutex_);
    send_key(key_keysym(key), false);
    XSync(display(), False);
}

// The lock is held for the whole text, so keys sent through this object by other threads cannot
// land in the middle of it. Each character is released before the next is pressed, and one sync at
// the end covers them all.
void X11OS::type_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (char32_t c : decode_utf8(text)) {
        const unsigned long keysym = character_keysym(c);
        send_key(keysym, true);
        send_key(keysym, false);
    }
    XSync(display(), False);
}

// Size of the whole root window, which spans the monitors. Takes no lock; callers hold mutex_.
Size X11OS::root_size() {
    Display* d = display();
    return {DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

std::vector<WorkArea> X11OS::monitor_work_areas() {
    std::lock_guard lock(mutex_);
    Display* d = display();
    const Window root = DefaultRootWindow(d);
    std::vector<WorkArea> monitors;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(d, &event_base, &error_base)) {
        int n = 0;
        // True asks for active monitors only.
        if (XRRMonitorInfo* info = XRRGetMonitors(d, root, True, &n)) {
            for (int i = 0; i < n; ++i)
                monitors.push_back({info[i].x, info[i].y, info[i].x + info[i].width,
                                    info[i].y + info[i].height});
            XRRFreeMonitors(info);
        }
    }
    // Without RandR, or when it lists no monitor, the root window counts as a single monitor.
    if (monitors.empty()) {
        const Size s = root_size();
        monitors.push_back({0, 0, s.width, s.height});
    }

    // The desktop's work area (for the current desktop), cut down to each monitor.
    auto cardinals = [&](const char* name) {
        std::vector<long> values;
        // True means the atom is looked up but not created: if nothing has registered the name,
        // the list stays empty and the caller falls back.
        const Atom atom = XInternAtom(d, name, True);
        if (atom == None) return values;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            // Xlib hands over 32-bit items as an array of long, even where long has 64 bits, so
            // the data must be read as long and not as int32_t.
            if (format == 32)
                values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            XFree(data);
        }
        return values;
    };
    const auto area = cardinals("_NET_WORKAREA");
    const auto current = cardinals("_NET_CURRENT_DESKTOP");
    size_t desktop = current.empty() ? 0 : static_cast<size_t>(current[0]);
    // Each desktop has four values: x, y, width, height. Desktop 2 needs at least 12 of them; if
    // the list is shorter, the first desktop's area is used.
    if ((desktop + 1) * 4 > area.size()) desktop = 0;
    if (area.size() >= 4) {
        // Turns position and size into edges: y 27 with height 1053 gives a bottom of 1080.
        const long wl = area[desktop * 4], wt = area[desktop * 4 + 1];
        const long wr = wl + area[desktop * 4 + 2], wb = wt + area[desktop * 4 + 3];
        for (auto& m : monitors) {
            const long l = std::max<long>(m.left, wl), t = std::max<long>(m.top, wt);
            const long r = std::min<long>(m.right, wr), b = std::min<long>(m.bottom, wb);
            // A monitor that the work area does not touch keeps its full rectangle instead of
            // becoming empty or inverted.
            if (l < r && t < b) m = {int(l), int(t), int(r), int(b)};
        }
    }
    return monitors;
}

Size X11OS::screen_size() {
    std::lock_guard lock(mutex_);
    Display* d = display();
    int n = 0;
    int event_base = 0, error_base = 0;
    Size size = root_size();
    if (XRRQueryExtension(d, &event_base, &error_base)) {
        if (XRRMonitorInfo* info = XRRGetMonitors(d, DefaultRootWindow(d), True, &n)) {
            int chosen = -1;
            for (int i = 0; i < n && chosen < 0; ++i)
                if (info[i].primary) chosen = i;
            // No monitor is marked primary: take the first. With no monitors at all, the root size
            // set above stands.
            if (chosen < 0 && n > 0) chosen = 0;
            if (chosen >= 0) size = {info[chosen].width, info[chosen].height};
            XRRFreeMonitors(info);
        }
    }
    return size;
}

WorkArea X11OS::virtual_desktop() {
    std::lock_guard lock(mutex_);
    const Size s = root_size();
    // Root window coordinates start at 0,0, so the origin is never negative here.
    return {0, 0, s.width, s.height};
}

// Accepts 1 to 256 contacts. The device covers the root size at the time of this call. On failure
// an earlier device and its translator stay in use.
bool X11OS::initialize_touch_injection(uint32_t max_count, uint32_t) {
    std::lock_guard lock(mutex_);
    if (max_count == 0 || max_count > 256) {
        t_last_error = "The parameter is incorrect.";
        return false;
    }
    auto description = make_touch_description(root_size(), static_cast<int>(max_count));
    std::string error;
    auto device = UinputDevice::create(description.get(), error);
    if (!device) {
        t_last_error = error;
        return false;
    }
    touch_device_ = std::move(device);
    // The new device has no contact down, so slots remembered for the old one must not carry over.
    touch_translator_ = TouchTranslator();
    return true;
}

bool X11OS::inject_touch_input(const std::vector<PointerTouchInfo>& contacts) {
    std::lock_guard lock(mutex_);
    if (!touch_device_) {
        t_last_error = "Touch injection is not initialised.";
        return false;
    }
    std::string error;
    if (!touch_device_->write(touch_translator_.translate(contacts), error)) {
        t_last_error = error;
        return false;
    }
    return true;
}

// Accepts a pen with exactly one contact. Each successful call adds another device, which lives
// until the backend is destroyed, so handles stay valid and are not reused. 0 means failure, hence
// handles start at 1.
PointerDevice X11OS::create_synthetic_pointer_device(uint32_t pointer_type, uint32_t max_count,
                                                     uint32_t) {
    std::lock_guard lock(mutex_);
    if (pointer_type != pointer::PT_PEN || max_count != 1) {
        t_last_error = "The parameter is incorrect.";
        return 0;
    }
    auto description = make_pen_description(root_size());
    std::string error;
    auto device = UinputDevice::create(description.get(), error);
    if (!device) {
        t_last_error = error;
        return 0;
    }
    pens_.push_back({std::move(device), PenTranslator()});
    return pens_.size();  // handle = index + 1
}

bool X11OS::inject_synthetic_pointer_input(PointerDevice device, const PointerPenInfo& info) {
    std::lock_guard lock(mutex_);
    if (device == 0 || device > pens_.size()) {
        t_last_error = "The handle is invalid.";
        return false;
    }
    // Each pen has its own translator, because the tool in range is remembered per device.
    auto& pen = pens_[device - 1];
    std::string error;
    if (!pen.device->write(pen.translator.translate(info), error)) {
        t_last_error = error;
        return false;
    }
    return true;
}

std::string X11OS::last_error_text() { return t_last_error; }

// Saves the server's bell pitch and length, rings with the requested ones, then restores them. The
// lock is dropped during the wait so that other input is not held up for the length of the tone.
void X11OS::beep(int frequency, int ms) {
    XKeyboardState previous{};
    {
        std::lock_guard lock(mutex_);
        Display* d = display();
        XGetKeyboardControl(d, &previous);
        XKeyboardControl tone{};
        tone.bell_pitch = frequency;
        tone.bell_duration = ms;
        XChangeKeyboardControl(d, KBBellPitch | KBBellDuration, &tone);
        XBell(d, 100);
        XSync(d, False);
    }
    // The bell plays on its own: wait for its end, as the caller expects.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard lock(mutex_);
    XKeyboardControl restore{};
    restore.bell_pitch = static_cast<int>(previous.bell_pitch);
    restore.bell_duration = static_cast<int>(previous.bell_duration);
    // The settings may go back only after the wait above. dpy_ is certain to be open, as display()
    // succeeded in the first block.
    XChangeKeyboardControl(dpy_, KBBellPitch | KBBellDuration, &restore);
    XSync(dpy_, False);
}

namespace {

// How long xdg-open may take to fail. One still running then is taken as started: with some
// desktops it runs the browser itself until the browser ends.
constexpr int kLaunchBoundMs = 3000;

// Runs xdg-open with the URL as its one argument, no shell in between; true when it is missing
// or fails within the bound. It runs in a grandchild, watched by the child, which exits with the
// verdict by the bound at the latest; a launcher still running is left to init, so no child of
// ours outlives the call. Between fork and exit only async-signal-safe calls.
bool launch_failed(const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // The path vector is built before this point, so the new processes only use memory that is
    // already prepared.
    const pid_t child = fork();
    if (child < 0) return true;
    if (child == 0) {
        const pid_t launcher = fork();
        if (launcher < 0) _exit(1);
        if (launcher == 0) {
            execvp(argv[0], const_cast<char* const*>(argv));
            // Reached only if execvp could not start the program; the watcher sees the non-zero
            // code and reports a failure.
            _exit(127);
        }
        const timespec pause{0, 20 * 1000 * 1000};
        // Polls every 20 ms, so 3000 ms allows 150 looks. With WNOHANG, waitpid returns 0 while
        // the launcher is still running.
        for (int waited_ms = 0; waited_ms < kLaunchBoundMs; waited_ms += 20) {
            int status = 0;
            if (waitpid(launcher, &status, WNOHANG) == launcher)
                _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
            nanosleep(&pause, nullptr);
        }
        // The bound passed without an exit, which counts as started.
        _exit(0);
    }
    int status = 0;
    // A signal can interrupt the wait, so EINTR means wait again; any other error counts as a
    // failed launch.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return true;
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

}  // namespace

// Returns without waiting for the launch. The job holds its own copy of the URL and the callback,
// so the caller's may go away; `failed` runs within the job, and only on failure. The separate
// mutex keeps launches from waiting for X calls.
void X11OS::launch_url(const std::string& url, std::function<void()> failed) {
    std::lock_guard lock(launch_mutex_);
    if (!launches_) launches_ = std::make_unique<OutputWorker>();
    launches_->post([url, failed = std::move(failed)] {
        if (launch_failed(url)) failed();
    });
}

// Does not connect yet: a missing display shows up as an exception from the first call that needs
// it.
std::shared_ptr<OS> make_default_os() { return std::make_shared<X11OS>(); }

}  // namespace zv::platform
