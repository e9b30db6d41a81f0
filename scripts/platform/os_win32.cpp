// The Windows backend: SendInput for keys, buttons and the wheel, SetCursorPos/GetCursorPos,
// EnumDisplayMonitors work areas, touch injection and a synthetic pen. The pointer-injection
// entry points are looked up at run time (they are missing from MinGW's import library and
// from older Windows versions).
#include "scripts/platform/os.h"
#include "scripts/platform/win32.h"

#include <shellapi.h>

#include <mutex>
#include <string>
#include <vector>

namespace zv::platform {

namespace {

// Maps a special key to its Windows virtual-key code and reports through `extended` whether the
// event needs the extended-key flag. That flag separates keys which share a scan code, such as the
// arrow keys and the numeric pad. Returns 0 for a value without a code, such as none.
WORD special_vk(SpecialKey k, bool& extended) {
    using SK = SpecialKey;
    // Reset first, so the cases without an assignment report false whatever the caller passed in.
    extended = false;
    switch (k) {
        case SK::alt: return VK_MENU;
        case SK::alt_r: extended = true; return VK_RMENU;
        case SK::backspace: return VK_BACK;
        case SK::caps_lock: return VK_CAPITAL;
        case SK::cmd: extended = true; return VK_LWIN;
        case SK::cmd_r: extended = true; return VK_RWIN;
        case SK::ctrl: return VK_CONTROL;
        case SK::ctrl_r: extended = true; return VK_RCONTROL;
        case SK::delete_: extended = true; return VK_DELETE;
        case SK::down: extended = true; return VK_DOWN;
        case SK::end: extended = true; return VK_END;
        case SK::enter: return VK_RETURN;
        case SK::esc: return VK_ESCAPE;
        case SK::home: extended = true; return VK_HOME;
        case SK::insert: extended = true; return VK_INSERT;
        case SK::left: extended = true; return VK_LEFT;
        case SK::menu: extended = true; return VK_APPS;
        case SK::num_lock: extended = true; return VK_NUMLOCK;
        case SK::page_down: extended = true; return VK_NEXT;
        case SK::page_up: extended = true; return VK_PRIOR;
        case SK::pause: return VK_PAUSE;
        case SK::print_screen: extended = true; return VK_SNAPSHOT;
        case SK::right: extended = true; return VK_RIGHT;
        case SK::scroll_lock: return VK_SCROLL;
        case SK::shift: return VK_SHIFT;
        // Unlike right Ctrl and right Alt, right Shift is not an extended key; it has a scan code
        // of its own.
        case SK::shift_r: return VK_RSHIFT;
        case SK::space: return VK_SPACE;
        case SK::tab: return VK_TAB;
        case SK::up: extended = true; return VK_UP;
        case SK::volume_up: extended = true; return VK_VOLUME_UP;
        case SK::volume_down: extended = true; return VK_VOLUME_DOWN;
        case SK::volume_mute: extended = true; return VK_VOLUME_MUTE;
        case SK::media_play_pause: extended = true; return VK_MEDIA_PLAY_PAUSE;
        case SK::media_next: extended = true; return VK_MEDIA_NEXT_TRACK;
        case SK::media_previous: extended = true; return VK_MEDIA_PREV_TRACK;
        case SK::media_stop: extended = true; return VK_MEDIA_STOP;
        case SK::numpad_add: return VK_ADD;
        case SK::numpad_subtract: return VK_SUBTRACT;
        case SK::numpad_multiply: return VK_MULTIPLY;
        case SK::numpad_divide: extended = true; return VK_DIVIDE;
        case SK::numpad_decimal: return VK_DECIMAL;
        // The same virtual key as the main Enter; the extended flag is the sole difference between
        // the two.
        case SK::numpad_enter: extended = true; return VK_RETURN;
        case SK::help: return VK_HELP;
        case SK::sleep: return VK_SLEEP;
        default: break;
    }
    // Relies on f1 to f24 being consecutive in SpecialKey, as they are in the VK codes: f5 gives
    // 0x70 + 4 = 0x74. The numpad digits below work the same way, so neither run may be reordered
    // or have a key inserted.
    if (k >= SK::f1 && k <= SK::f24)
        return static_cast<WORD>(VK_F1 + (static_cast<int>(k) - static_cast<int>(SK::f1)));
    if (k >= SK::numpad0 && k <= SK::numpad9)
        return static_cast<WORD>(VK_NUMPAD0 + (static_cast<int>(k) - static_cast<int>(SK::numpad0)));
    return 0;
}

void send(std::vector<INPUT>& inputs) {
    // SendInput takes the whole array in one call, so the user's own input cannot land between its
    // events. This matters for Shift and the key it belongs to.
    if (!inputs.empty()) SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT key_input(WORD vk, WORD scan, DWORD flags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = flags;
    return in;
}

// Key events of one key: virtual-key input, or scan codes for the scan-code vocabulary;
// characters without a virtual key go as Unicode input. Shift is added for shifted characters.
std::vector<INPUT> key_events(const Key& key, bool down) {
    std::vector<INPUT> out;
    const DWORD up_flag = down ? 0 : KEYEVENTF_KEYUP;
    bool extended = false;
    WORD vk = 0;
    bool shift = false;
    if (key.special != SpecialKey::none) {
        vk = special_vk(key.special, extended);
    } else if (key.character == U'\n' || key.character == U'\r') {
        vk = VK_RETURN;
    } else if (key.character <= 0xFFFF) {
        // VkKeyScanW takes one UTF-16 unit, hence the limit of 0xFFFF above. The low byte of its
        // answer is the virtual key and bit 0 of the high byte means Shift: on a US layout 'A'
        // gives 0x0141, so vk is 0x41 and shift is true. -1 means the layout has no key for the
        // character, and vk stays 0.
        const SHORT scan = VkKeyScanW(static_cast<WCHAR>(key.character));
        if (scan != -1) {
            vk = LOBYTE(scan);
            shift = (HIBYTE(scan) & 1) != 0;
        }
    }
    if (vk == 0) {
        // No key on the layout: Unicode input (UTF-16 units).
        std::u16string units;
        if (key.character > 0xFFFF) {
            // Splits the character into a surrogate pair. For U+1F600, v is 0xF600; v >> 10 is
            // 0x3D and the low ten bits are 0x200, which gives 0xD83D and 0xDE00.
            const char32_t v = key.character - 0x10000;
            units += static_cast<char16_t>(0xD800 + (v >> 10));
            units += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            units += static_cast<char16_t>(key.character);
        }
        // With KEYEVENTF_UNICODE the virtual key must be 0 and the scan field carries the UTF-16
        // unit, so a surrogate pair takes two events.
        for (char16_t u : units) out.push_back(key_input(0, u, KEYEVENTF_UNICODE | up_flag));
        return out;
    }
    const bool scan_code = key.vocabulary == KeyVocabulary::scan_code;
    // Builds one event in the form the vocabulary asks for. With KEYEVENTF_SCANCODE Windows goes
    // by the scan code and ignores the virtual key, so the extended flag has to be right there: Up
    // and numpad 8 share the scan code 0x48.
    auto one = [&](WORD v, bool ext) {
        DWORD flags = up_flag | (ext ? KEYEVENTF_EXTENDEDKEY : 0);
        if (scan_code)
            return key_input(0, static_cast<WORD>(MapVirtualKeyW(v, MAPVK_VK_TO_VSC)),
                             flags | KEYEVENTF_SCANCODE);
        return key_input(v, static_cast<WORD>(MapVirtualKeyW(v, MAPVK_VK_TO_VSC)), flags);
    };
    // Shift goes down before the key and, in the matching key-up call, comes up after it. Between
    // the two calls Shift stays held, so a caller must send both halves.
    if (shift && down) out.push_back(one(VK_SHIFT, false));
    out.push_back(one(vk, extended));
    if (shift && !down) out.push_back(one(VK_SHIFT, false));
    return out;
}

DWORD button_flag(Button b, bool down) {
    switch (b) {
        case Button::left: return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        case Button::right: return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        case Button::middle: return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    }
    return 0;
}

POINTER_INFO to_system(const PointerInfo& p) {
    POINTER_INFO o{};
    o.pointerType = static_cast<POINTER_INPUT_TYPE>(p.pointerType);
    o.pointerId = p.pointerId;
    o.frameId = p.frameId;
    o.pointerFlags = static_cast<POINTER_FLAGS>(p.pointerFlags);
    // The portable record keeps handles as integers so that os.h needs no Windows header; here
    // they turn back into handle types.
    o.sourceDevice = reinterpret_cast<HANDLE>(p.sourceDevice);
    o.hwndTarget = reinterpret_cast<HWND>(p.hwndTarget);
    o.ptPixelLocation = {p.ptPixelLocation.x, p.ptPixelLocation.y};
    o.ptHimetricLocation = {p.ptHimetricLocation.x, p.ptHimetricLocation.y};
    o.ptPixelLocationRaw = {p.ptPixelLocationRaw.x, p.ptPixelLocationRaw.y};
    o.ptHimetricLocationRaw = {p.ptHimetricLocationRaw.x, p.ptHimetricLocationRaw.y};
    o.dwTime = p.dwTime;
    o.historyCount = p.historyCount;
    o.InputData = p.inputData;
    o.dwKeyStates = p.dwKeyStates;
    o.PerformanceCount = p.PerformanceCount;
    o.ButtonChangeType = static_cast<POINTER_BUTTON_CHANGE_TYPE>(p.ButtonChangeType);
    return o;
}

RECT to_system(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

using InitializeTouchInjectionFn = BOOL(WINAPI*)(UINT32, DWORD);
using InjectTouchInputFn = BOOL(WINAPI*)(UINT32, const POINTER_TOUCH_INFO*);
// The synthetic device handle is an opaque handle of its own type in the SDK.
using CreateSyntheticPointerDeviceFn = HANDLE(WINAPI*)(POINTER_INPUT_TYPE, ULONG,
                                                      POINTER_FEEDBACK_MODE);
using InjectSyntheticPointerInputFn = BOOL(WINAPI*)(HANDLE, const POINTER_TYPE_INFO*, UINT32);

template <typename Fn>
Fn user32_entry(const char* name) {
    // GetModuleHandleW finds the library if it is already loaded and does not add a reference. One
    // loaded by the fallback is never freed, so the returned entry point stays valid. The result
    // is null when the library or the name is not found, and callers must test it.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) user32 = LoadLibraryW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                  : nullptr;
}

// EnumDisplayMonitors calls this once per monitor; `data` carries the address of the caller's
// vector.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* areas = reinterpret_cast<std::vector<WorkArea>*>(data);
    MONITORINFO info{};
    // GetMonitorInfoW needs the size set beforehand to know which structure it was given. A
    // monitor whose query fails is left out, and returning TRUE keeps the enumeration going.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info))
        areas->push_back({static_cast<int>(info.rcWork.left), static_cast<int>(info.rcWork.top),
                          static_cast<int>(info.rcWork.right),
                          static_cast<int>(info.rcWork.bottom)});
    return TRUE;
}

}  // namespace

// The methods hold no state of their own: they turn each primitive into user32 calls. Keys go
// through key_events and send, buttons and the wheel through mouse, and the touch and pen calls
// through entry points looked up on first use.
class Win32OS : public OS {
public:
    Point cursor_position() override {
        POINT p{};
        GetCursorPos(&p);
        return {static_cast<int>(p.x), static_cast<int>(p.y)};
    }
    void set_cursor_position(Point p) override { SetCursorPos(p.x, p.y); }
    void button_down(Button b) override { mouse(button_flag(b, true), 0); }
    void button_up(Button b) override { mouse(button_flag(b, false), 0); }
    void scroll(double dx, double dy) override {
        // Windows wheel units: 120 a notch, truncated toward zero.
        if (dy != 0) mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(static_cast<LONG>(dy * WHEEL_DELTA)));
        // The step through LONG keeps negative turns defined, as a negative double cannot be cast
        // straight to an unsigned type. Half a notch to the left is -60, stored as 0xFFFFFFC4,
        // which Windows reads back as signed.
        if (dx != 0) mouse(MOUSEEVENTF_HWHEEL, static_cast<DWORD>(static_cast<LONG>(dx * WHEEL_DELTA)));
    }
    void key_down(const Key& key) override {
        auto in = key_events(key, true);
        send(in);
    }
    void key_up(const Key& key) override {
        auto in = key_events(key, false);
        send(in);
    }
    void type_text(const std::string& text) override {
        for (char32_t c : decode_utf8(text)) {
            // The chord vocabulary selects virtual-key events rather than scan codes, and
            // key_events turns "\n" into Enter.
            const Key key{KeyVocabulary::chord, SpecialKey::none, c};
            auto in = key_events(key, true);
            auto up = key_events(key, false);
            // Press and release go out as one batch per character. A shifted one becomes four
            // events: Shift down, key down, key up, Shift up.
            in.insert(in.end(), up.begin(), up.end());
            send(in);
        }
    }
    std::vector<WorkArea> monitor_work_areas() override {
        std::vector<WorkArea> areas;
        // The enumeration finishes before this call returns, so passing the address of a local
        // vector is valid.
        EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&areas));
        return areas;
    }
    Size screen_size() override {
        return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    WorkArea virtual_desktop() override {
        // The origin is the primary monitor's top-left corner, so left and top can be negative.
        // With a 1920-wide monitor on each side of x = 0, left is -1920, the width 3840 and right
        // 1920.
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }
    bool initialize_touch_injection(uint32_t max_count, uint32_t feedback_mode) override {
        // Looked up once per process; a null result is remembered too, so later calls go straight
        // to missing().
        static const auto fn = user32_entry<InitializeTouchInjectionFn>("InitializeTouchInjection");
        if (!fn) return missing();
        return fn(max_count, feedback_mode) != FALSE;
    }
    bool inject_touch_input(const std::vector<PointerTouchInfo>& contacts) override {
        static const auto fn = user32_entry<InjectTouchInputFn>("InjectTouchInput");
        if (!fn) return missing();
        std::vector<POINTER_TOUCH_INFO> records(contacts.size());
        for (size_t i = 0; i < contacts.size(); ++i) {
            const auto& c = contacts[i];
            auto& r = records[i];
            r.pointerInfo = to_system(c.pointerInfo);
            r.touchFlags = static_cast<TOUCH_FLAGS>(c.touchFlags);
            r.touchMask = static_cast<TOUCH_MASK>(c.touchMask);
            r.rcContact = to_system(c.rcContact);
            r.rcContactRaw = to_system(c.rcContactRaw);
            r.orientation = c.orientation;
            r.pressure = c.pressure;
        }
        return fn(static_cast<UINT32>(records.size()), records.data()) != FALSE;
    }
    PointerDevice create_synthetic_pointer_device(uint32_t pointer_type, uint32_t max_count,
                                                  uint32_t feedback_mode) override {
        static const auto fn =
            user32_entry<CreateSyntheticPointerDeviceFn>("CreateSyntheticPointerDevice");
        // The comma runs missing() for the error code it sets, then returns the null handle.
        if (!fn) return missing(), 0;
        return reinterpret_cast<PointerDevice>(
            fn(static_cast<POINTER_INPUT_TYPE>(pointer_type), max_count,
               static_cast<POINTER_FEEDBACK_MODE>(feedback_mode)));
    }
    bool inject_synthetic_pointer_input(PointerDevice device, const PointerPenInfo& info) override {
        static const auto fn =
            user32_entry<InjectSyntheticPointerInputFn>("InjectSyntheticPointerInput");
        if (!fn) return missing();
        POINTER_TYPE_INFO record{};
        // The type tells Windows which member of the record's union is filled in, so it has to
        // agree with the use of penInfo below.
        record.type = PT_PEN;
        record.penInfo.pointerInfo = to_system(info.pointerInfo);
        record.penInfo.penFlags = static_cast<PEN_FLAGS>(info.penFlags);
        record.penInfo.penMask = static_cast<PEN_MASK>(info.penMask);
        record.penInfo.pressure = info.pressure;
        record.penInfo.rotation = info.rotation;
        record.penInfo.tiltX = info.tiltX;
        record.penInfo.tiltY = info.tiltY;
        return fn(reinterpret_cast<HANDLE>(device), &record, 1) != FALSE;
    }
    // The code belongs to the calling thread and later system calls may overwrite it, so ask for
    // the text right after the failure, on the same thread.
    std::string last_error_text() override { return win32::error_text(GetLastError()); }

    void beep(int frequency, int ms) override {
        ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(ms));
    }

protected:
    void launch_url(const std::string& url, std::function<void()> failed) override {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW reports success with a value above 32; the rest are error codes. `failed`
        // runs here on the calling thread, before open_url returns true, and must not be empty,
        // which open_url ensures.
        if (result <= 32) failed();
    }

private:
    static void mouse(DWORD flags, DWORD data) {
        INPUT in{};
        // No movement flag is set, so a button or wheel event acts wherever the cursor is now.
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = flags;
        in.mi.mouseData = data;
        SendInput(1, &in, sizeof in);
    }
    static bool missing() {
        // Sets the error that last_error_text will report, so an absent entry point looks to
        // callers like any refused system call. It returns false so that they can write `return
        // missing()`.
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
};

// Called by os_shared with the backend mutex held; constructing a Win32OS takes no lock, so this
// cannot deadlock.
std::shared_ptr<OS> make_default_os() { return std::make_shared<Win32OS>(); }

}  // namespace zv::platform
