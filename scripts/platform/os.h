#pragma once
// The one door to the operating system. Handlers never talk to X11 or user32 themselves: they
// call `zv::platform::os()`, which is the X11 backend on Linux, the user32 backend on Windows,
// and whatever a test installed with `ScopedOS` (usually a `RecordingOS`).
//
// Coordinates are desktop pixels: the coordinate space of the system cursor and of the monitor
// work areas (on X11 the root window).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv::platform {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// (left, top, right, bottom): the part of a monitor that task bars and docks leave free.
struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const WorkArea&) const = default;
};

enum class Button { left, right, middle };
const char* button_name(Button b);

// ---------------------------------------------------------------------------------------------
// Keys. Three vocabularies name keys, each with its own table; a name resolves to a `Key`.
//  - chord:      the chord/press/typing library's names ("ctrl", "win", "pageup", "volumeup");
//                multi-character names are matched in lower case; unknown names are ignored,
//                as that library ignores them.
//  - scan_code:  the scan-code library's names ("w", "space", "up", "ctrlleft"); unknown names
//                are ignored.
//  - controller: single characters and the 26 special-key names of the shortcut keyboard
//                ("windows", "page_up", "print_screen"); any other name longer than one
//                character is a ValueError carrying the name.
enum class KeyVocabulary { chord, scan_code, controller };

enum class SpecialKey {
    none,
    alt, alt_r, backspace, caps_lock, cmd, cmd_r, ctrl, ctrl_r, delete_, down, end, enter, esc,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20,
    f21, f22, f23, f24,
    home, insert, left, menu, num_lock, page_down, page_up, pause, print_screen, right,
    scroll_lock, shift, shift_r, space, tab, up,
    volume_up, volume_down, volume_mute, media_play_pause, media_next, media_previous,
    media_stop,
    numpad0, numpad1, numpad2, numpad3, numpad4, numpad5, numpad6, numpad7, numpad8, numpad9,
    numpad_add, numpad_subtract, numpad_multiply, numpad_divide, numpad_decimal, numpad_enter,
    help, sleep,
};

struct Key {
    KeyVocabulary vocabulary = KeyVocabulary::controller;
    SpecialKey special = SpecialKey::none;  // none: a character key
    char32_t character = 0;
    bool operator==(const Key&) const = default;
};

// Canonical text of a key: the character (UTF-8) or the special key's name ("ctrl", "cmd",
// "page_up"); the vocabulary does not appear.
std::string key_text(const Key& key);
const char* vocabulary_name(KeyVocabulary v);
// nullopt for names the vocabulary ignores; throws ValueError({name}) in the controller
// vocabulary.
std::optional<Key> resolve_key(KeyVocabulary vocabulary, const std::string& name);
// Resolves every name before anything is sent: ignored names are dropped, and a controller
// name that fails throws before any key went down.
std::vector<Key> resolve_keys(KeyVocabulary vocabulary, const std::vector<std::string>& names);

// ---------------------------------------------------------------------------------------------
// Touch and pen records, laid out as the Windows pointer-injection records (the user32 backend
// copies them field by field; the uinput backend translates them into evdev events).
namespace pointer {
constexpr uint32_t PT_POINTER = 1, PT_TOUCH = 2, PT_PEN = 3, PT_MOUSE = 4;
constexpr int32_t POINTER_FLAG_NONE = 0x0, POINTER_FLAG_NEW = 0x1, POINTER_FLAG_INRANGE = 0x2,
                  POINTER_FLAG_INCONTACT = 0x4, POINTER_FLAG_FIRSTBUTTON = 0x10,
                  POINTER_FLAG_SECONDBUTTON = 0x20, POINTER_FLAG_THIRDBUTTON = 0x40,
                  POINTER_FLAG_FOURTHBUTTON = 0x80, POINTER_FLAG_FIFTHBUTTON = 0x100,
                  POINTER_FLAG_PRIMARY = 0x2000, POINTER_FLAG_CONFIDENCE = 0x4000,
                  POINTER_FLAG_CANCELED = 0x8000, POINTER_FLAG_DOWN = 0x10000,
                  POINTER_FLAG_UPDATE = 0x20000, POINTER_FLAG_UP = 0x40000,
                  POINTER_FLAG_WHEEL = 0x80000, POINTER_FLAG_HWHEEL = 0x100000,
                  POINTER_FLAG_CAPTURECHANGED = 0x200000;
constexpr int32_t TOUCH_FLAG_NONE = 0;
constexpr int32_t TOUCH_MASK_NONE = 0, TOUCH_MASK_CONTACTAREA = 1, TOUCH_MASK_ORIENTATION = 2,
                  TOUCH_MASK_PRESSURE = 4, TOUCH_MASK_ALL = 7;
constexpr uint32_t TOUCH_FEEDBACK_DEFAULT = 1, TOUCH_FEEDBACK_INDIRECT = 2,
                   TOUCH_FEEDBACK_NONE = 3;
constexpr uint32_t POINTER_FEEDBACK_DEFAULT = 1;
constexpr uint32_t PEN_FLAG_NONE = 0, PEN_FLAG_BARREL = 1, PEN_FLAG_INVERTED = 2,
                   PEN_FLAG_ERASER = 4;
constexpr uint32_t PEN_MASK_NONE = 0, PEN_MASK_PRESSURE = 1;
// Flag sets of one contact or pen frame.
constexpr int32_t DOWN_FLAGS = POINTER_FLAG_DOWN | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
constexpr int32_t UPDATE_FLAGS =
    POINTER_FLAG_UPDATE | POINTER_FLAG_INRANGE | POINTER_FLAG_INCONTACT;
constexpr int32_t UP_FLAGS = POINTER_FLAG_UP;
}  // namespace pointer

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const Rect&) const = default;
};

struct PointerInfo {
    uint32_t pointerType = 0;
    uint32_t pointerId = 0;
    uint32_t frameId = 0;
    int32_t pointerFlags = 0;
    uintptr_t sourceDevice = 0;
    uintptr_t hwndTarget = 0;
    Point ptPixelLocation;
    Point ptHimetricLocation;
    Point ptPixelLocationRaw;
    Point ptHimetricLocationRaw;
    uint32_t dwTime = 0;
    uint32_t historyCount = 0;
    int32_t inputData = 0;
    uint32_t dwKeyStates = 0;
    uint64_t PerformanceCount = 0;
    int32_t ButtonChangeType = 0;
    bool operator==(const PointerInfo&) const = default;
};

struct PointerTouchInfo {
    PointerInfo pointerInfo;
    int32_t touchFlags = 0;
    int32_t touchMask = 0;
    Rect rcContact;
    Rect rcContactRaw;
    uint32_t orientation = 0;
    uint32_t pressure = 0;
    bool operator==(const PointerTouchInfo&) const = default;
};

struct PointerPenInfo {
    PointerInfo pointerInfo;
    uint32_t penFlags = 0;
    uint32_t penMask = 0;
    uint32_t pressure = 0;
    uint32_t rotation = 0;
    int32_t tiltX = 0;
    int32_t tiltY = 0;
    bool operator==(const PointerPenInfo&) const = default;
};

// Handle of a synthetic pointer device; 0 is the null handle.
using PointerDevice = uintptr_t;

// ---------------------------------------------------------------------------------------------
class OS {
public:
    virtual ~OS() = default;

    // -- primitives every backend implements --------------------------------------------------
    virtual Point cursor_position() = 0;
    virtual void set_cursor_position(Point p) = 0;
    virtual void button_down(Button b) = 0;
    virtual void button_up(Button b) = 0;
    // Wheel notches (may be fractional); positive dy turns the wheel forward, positive dx to
    // the right. An axis of 0 sends nothing.
    virtual void scroll(double dx, double dy) = 0;
    virtual void key_down(const Key& key) = 0;
    virtual void key_up(const Key& key) = 0;
    // Types text (UTF-8); "\n" is the Enter key.
    virtual void type_text(const std::string& text) = 0;
    // Work areas of every monitor in the system's enumeration order.
    virtual std::vector<WorkArea> monitor_work_areas() = 0;
    // Size of the primary screen in pixels.
    virtual Size screen_size() = 0;
    // The rectangle of the whole desktop (every monitor, task bars included).
    virtual WorkArea virtual_desktop() = 0;

    // Touch injection with up to `max_count` contacts; false when refused (see last_error_text).
    virtual bool initialize_touch_injection(uint32_t max_count, uint32_t feedback_mode) = 0;
    // One frame of contacts (the count is the vector's size); false when refused.
    virtual bool inject_touch_input(const std::vector<PointerTouchInfo>& contacts) = 0;
    // 0 when refused.
    virtual PointerDevice create_synthetic_pointer_device(uint32_t pointer_type,
                                                          uint32_t max_count,
                                                          uint32_t feedback_mode) = 0;
    // One pen frame (a count of 1); false when refused.
    virtual bool inject_synthetic_pointer_input(PointerDevice device,
                                                const PointerPenInfo& info) = 0;
    // Message text of the last failed system call of this thread.
    virtual std::string last_error_text() = 0;
    // A tone of `frequency` Hz for `ms` milliseconds; returns when it has ended.
    virtual void beep(int frequency, int ms) = 0;

    // -- operations built on the primitives ---------------------------------------------------
    // Sets the cursor, truncating each coordinate toward zero.
    void set_cursor(double x, double y);
    // Moves the cursor by whole pixels from where it is now.
    void move_cursor_relative(int dx, int dy);
    // `count` press/release pairs at the cursor.
    void click(Button b, int count = 1);
    // Every key down in order, then up in reverse order. If the backend fails part-way, the
    // keys already down are let up before the error leaves.
    void chord(const std::vector<Key>& keys);
    void press(const Key& key) { chord({key}); }
    // Every key up, in the given order, even when letting one up fails: no key stays held
    // because another could not be released. The first failure is raised afterwards.
    void key_up_all(const std::vector<Key>& keys);

    // -- the chord/press/typing and scan-code facilities -------------------------------------
    // These wait `library_pause()` after sending, like the libraries the program was first
    // built on. The first three are skipped (with a console line) while the fail-safe is on
    // and the cursor stands in a corner of the primary screen.
    void hotkey(const std::vector<std::string>& chord_names);
    void press_key(const std::string& chord_name);
    void typewrite(const std::string& text);
    void scan_key_press(const std::string& scan_name);
    void scan_key_down(const std::string& scan_name);
    void scan_key_up(const std::string& scan_name);
    void direct_click(Button b);
    void direct_move_to(int x, int y);

    std::chrono::milliseconds library_pause() const { return pause_; }
    void set_library_pause(std::chrono::milliseconds pause) { pause_ = pause; }
    bool failsafe() const { return failsafe_; }
    void set_failsafe(bool on) { failsafe_ = on; }

    // Opens an http or https URL in the default browser, never through a shell and without
    // waiting for the browser. Other schemes are refused with a line of their own (false).
    // `failed` runs when the launch fails, which may be known only later: then it runs on
    // another thread.
    bool open_url(const std::string& url, std::function<void()> failed = {});

protected:
    // Starts the browser for a URL that passed the scheme check.
    virtual void launch_url(const std::string& url, std::function<void()> failed) = 0;

private:
    bool failsafe_blocks(const char* what);
    void pause_after_call();
    std::chrono::milliseconds pause_{100};
    bool failsafe_ = true;
};

// A desktop coordinate as whole pixels: truncated toward zero and held inside int; NaN is 0.
int truncate_to_int(double v);

// The code points of UTF-8 text, for the backends that type one character at a time; a
// sequence cut off by the end of the text gives U+FFFD.
std::u32string decode_utf8(const std::string& s);

// True for http:// and https:// URLs (scheme in any case) without control characters.
bool is_openable_url(const std::string& url);

// The process's backend: created on first use (X11 on Linux, user32 on Windows).
OS& os();
std::shared_ptr<OS> os_shared();
// Replaces the process's backend; returns the previous one.
std::shared_ptr<OS> set_os(std::shared_ptr<OS> backend);
// The platform's real backend, as `os()` creates it.
std::shared_ptr<OS> make_default_os();

// Installs a backend for the life of the object (tests), then puts the previous one back after
// the output worker has drained.
class ScopedOS {
public:
    explicit ScopedOS(std::shared_ptr<OS> backend);
    ~ScopedOS();
    ScopedOS(const ScopedOS&) = delete;
    ScopedOS& operator=(const ScopedOS&) = delete;

private:
    std::shared_ptr<OS> previous_;
};

}  // namespace zv::platform
