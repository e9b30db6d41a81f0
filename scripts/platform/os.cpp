/*
 * Turns key names into Key values and builds compound input operations on top of a backend's
 * primitives. A name goes through one of three lookup tables in resolve_key, and the resulting Key
 * travels through chord, press or the scan functions to the virtual key_down and key_up. The
 * library-style calls add a pause afterwards and, for some of them, a fail-safe check first. The
 * last part holds the process-wide backend: one shared pointer behind a mutex, created on first
 * use and swapped by set_os. ScopedOS drains the output worker before it swaps, so queued work
 * finishes on the backend it was meant for.
 */
#include "scripts/platform/os.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "scripts/core/errors.h"
#include "scripts/platform/output_worker.h"
#include "scripts/tools/json_editors/text_chars.h"

namespace zv::platform {

namespace {

using SK = SpecialKey;

// One row of a name table. Several names may lead to one key, as "del" and "delete" do, but
// kCanonical lists a single name per key, which key_text needs to get back from a key to its name.
struct NamedKey {
    const char* name;
    SK key;
};

// Special keys by their canonical names (also the controller library's member names).
constexpr NamedKey kCanonical[] = {
    {"alt", SK::alt}, {"alt_r", SK::alt_r}, {"backspace", SK::backspace},
    {"caps_lock", SK::caps_lock}, {"cmd", SK::cmd}, {"cmd_r", SK::cmd_r}, {"ctrl", SK::ctrl},
    {"ctrl_r", SK::ctrl_r}, {"delete", SK::delete_}, {"down", SK::down}, {"end", SK::end},
    {"enter", SK::enter}, {"esc", SK::esc}, {"f1", SK::f1}, {"f2", SK::f2}, {"f3", SK::f3},
    {"f4", SK::f4}, {"f5", SK::f5}, {"f6", SK::f6}, {"f7", SK::f7}, {"f8", SK::f8},
    {"f9", SK::f9}, {"f10", SK::f10}, {"f11", SK::f11}, {"f12", SK::f12}, {"f13", SK::f13},
    {"f14", SK::f14}, {"f15", SK::f15}, {"f16", SK::f16}, {"f17", SK::f17}, {"f18", SK::f18},
    {"f19", SK::f19}, {"f20", SK::f20}, {"f21", SK::f21}, {"f22", SK::f22}, {"f23", SK::f23},
    {"f24", SK::f24}, {"home", SK::home}, {"insert", SK::insert}, {"left", SK::left},
    {"menu", SK::menu}, {"num_lock", SK::num_lock}, {"page_down", SK::page_down},
    {"page_up", SK::page_up}, {"pause", SK::pause}, {"print_screen", SK::print_screen},
    {"right", SK::right}, {"scroll_lock", SK::scroll_lock}, {"shift", SK::shift},
    {"shift_r", SK::shift_r}, {"space", SK::space}, {"tab", SK::tab}, {"up", SK::up},
    {"volume_up", SK::volume_up}, {"volume_down", SK::volume_down},
    {"volume_mute", SK::volume_mute}, {"media_play_pause", SK::media_play_pause},
    {"media_next", SK::media_next}, {"media_previous", SK::media_previous},
    {"media_stop", SK::media_stop}, {"numpad0", SK::numpad0}, {"numpad1", SK::numpad1},
    {"numpad2", SK::numpad2}, {"numpad3", SK::numpad3}, {"numpad4", SK::numpad4},
    {"numpad5", SK::numpad5}, {"numpad6", SK::numpad6}, {"numpad7", SK::numpad7},
    {"numpad8", SK::numpad8}, {"numpad9", SK::numpad9}, {"numpad_add", SK::numpad_add},
    {"numpad_subtract", SK::numpad_subtract}, {"numpad_multiply", SK::numpad_multiply},
    {"numpad_divide", SK::numpad_divide}, {"numpad_decimal", SK::numpad_decimal},
    {"numpad_enter", SK::numpad_enter}, {"help", SK::help}, {"sleep", SK::sleep},
};

// The shortcut keyboard's 26 special-key names.
constexpr NamedKey kController[] = {
    {"esc", SK::esc}, {"ctrl", SK::ctrl}, {"shift", SK::shift}, {"alt", SK::alt},
    {"windows", SK::cmd}, {"enter", SK::enter}, {"backspace", SK::backspace},
    {"f1", SK::f1}, {"f2", SK::f2}, {"f3", SK::f3}, {"f4", SK::f4}, {"f5", SK::f5},
    {"f6", SK::f6}, {"f7", SK::f7}, {"f8", SK::f8}, {"f9", SK::f9}, {"f10", SK::f10},
    {"f11", SK::f11}, {"f12", SK::f12}, {"print_screen", SK::print_screen},
    {"insert", SK::insert}, {"delete", SK::delete_}, {"home", SK::home}, {"end", SK::end},
    {"page_up", SK::page_up}, {"page_down", SK::page_down},
};

// Names of the chord/press/typing library (besides single characters).
constexpr NamedKey kChord[] = {
    {"add", SK::numpad_add}, {"alt", SK::alt}, {"altleft", SK::alt}, {"altright", SK::alt_r},
    {"apps", SK::menu}, {"backspace", SK::backspace}, {"capslock", SK::caps_lock},
    {"ctrl", SK::ctrl}, {"ctrlleft", SK::ctrl}, {"ctrlright", SK::ctrl_r},
    {"decimal", SK::numpad_decimal}, {"del", SK::delete_}, {"delete", SK::delete_},
    {"divide", SK::numpad_divide}, {"down", SK::down}, {"end", SK::end}, {"enter", SK::enter},
    {"esc", SK::esc}, {"escape", SK::esc}, {"f1", SK::f1}, {"f2", SK::f2}, {"f3", SK::f3},
    {"f4", SK::f4}, {"f5", SK::f5}, {"f6", SK::f6}, {"f7", SK::f7}, {"f8", SK::f8},
    {"f9", SK::f9}, {"f10", SK::f10}, {"f11", SK::f11}, {"f12", SK::f12}, {"f13", SK::f13},
    {"f14", SK::f14}, {"f15", SK::f15}, {"f16", SK::f16}, {"f17", SK::f17}, {"f18", SK::f18},
    {"f19", SK::f19}, {"f20", SK::f20}, {"f21", SK::f21}, {"f22", SK::f22}, {"f23", SK::f23},
    {"f24", SK::f24}, {"help", SK::help}, {"home", SK::home}, {"insert", SK::insert},
    {"left", SK::left}, {"multiply", SK::numpad_multiply}, {"nexttrack", SK::media_next},
    {"num0", SK::numpad0}, {"num1", SK::numpad1}, {"num2", SK::numpad2}, {"num3", SK::numpad3},
    {"num4", SK::numpad4}, {"num5", SK::numpad5}, {"num6", SK::numpad6}, {"num7", SK::numpad7},
    {"num8", SK::numpad8}, {"num9", SK::numpad9}, {"numlock", SK::num_lock},
    {"pagedown", SK::page_down}, {"pageup", SK::page_up}, {"pause", SK::pause},
    {"pgdn", SK::page_down}, {"pgup", SK::page_up}, {"playpause", SK::media_play_pause},
    {"prevtrack", SK::media_previous}, {"printscreen", SK::print_screen},
    {"prntscrn", SK::print_screen}, {"prtsc", SK::print_screen}, {"prtscr", SK::print_screen},
    {"return", SK::enter}, {"right", SK::right}, {"scrolllock", SK::scroll_lock},
    {"shift", SK::shift}, {"shiftleft", SK::shift}, {"shiftright", SK::shift_r},
    {"sleep", SK::sleep}, {"space", SK::space}, {"stop", SK::media_stop},
    {"subtract", SK::numpad_subtract}, {"tab", SK::tab}, {"up", SK::up},
    {"volumedown", SK::volume_down}, {"volumemute", SK::volume_mute},
    {"volumeup", SK::volume_up}, {"win", SK::cmd}, {"winleft", SK::cmd}, {"winright", SK::cmd_r},
    {"command", SK::cmd}, {"option", SK::alt}, {"optionleft", SK::alt},
    {"optionright", SK::alt_r},
};

// Names of the scan-code library (besides its character keys).
constexpr NamedKey kScan[] = {
    {"escape", SK::esc}, {"esc", SK::esc}, {"f1", SK::f1}, {"f2", SK::f2}, {"f3", SK::f3},
    {"f4", SK::f4}, {"f5", SK::f5}, {"f6", SK::f6}, {"f7", SK::f7}, {"f8", SK::f8},
    {"f9", SK::f9}, {"f10", SK::f10}, {"f11", SK::f11}, {"f12", SK::f12},
    {"printscreen", SK::print_screen}, {"prntscrn", SK::print_screen},
    {"prtsc", SK::print_screen}, {"prtscr", SK::print_screen}, {"scrolllock", SK::scroll_lock},
    {"pause", SK::pause}, {"backspace", SK::backspace}, {"insert", SK::insert},
    {"home", SK::home}, {"pageup", SK::page_up}, {"pagedown", SK::page_down},
    {"numlock", SK::num_lock}, {"divide", SK::numpad_divide}, {"multiply", SK::numpad_multiply},
    {"subtract", SK::numpad_subtract}, {"add", SK::numpad_add}, {"decimal", SK::numpad_decimal},
    {"numpadenter", SK::numpad_enter}, {"enter", SK::enter}, {"tab", SK::tab},
    {"del", SK::delete_}, {"delete", SK::delete_}, {"end", SK::end}, {"capslock", SK::caps_lock},
    {"shift", SK::shift}, {"shiftleft", SK::shift}, {"shiftright", SK::shift_r},
    {"ctrl", SK::ctrl}, {"ctrlleft", SK::ctrl}, {"ctrlright", SK::ctrl_r}, {"win", SK::cmd},
    {"winleft", SK::cmd}, {"winright", SK::cmd_r}, {"alt", SK::alt}, {"altleft", SK::alt},
    {"altright", SK::alt_r}, {"space", SK::space}, {"up", SK::up}, {"left", SK::left},
    {"down", SK::down}, {"right", SK::right}, {"numpad0", SK::numpad0},
    {"numpad1", SK::numpad1}, {"numpad2", SK::numpad2}, {"numpad3", SK::numpad3},
    {"numpad4", SK::numpad4}, {"numpad5", SK::numpad5}, {"numpad6", SK::numpad6},
    {"numpad7", SK::numpad7}, {"numpad8", SK::numpad8}, {"numpad9", SK::numpad9},
};

// Character keys of the scan-code library: a US keyboard's unshifted keys.
constexpr std::string_view kScanCharacters = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ";

// N is deduced from the array, so a table can grow without a count to update. emplace leaves an
// existing entry alone, so if a name were listed twice the earlier row would win.
template <size_t N>
std::unordered_map<std::string, SK> make_table(const NamedKey (&entries)[N]) {
    std::unordered_map<std::string, SK> table;
    for (const auto& e : entries) table.emplace(e.name, e.key);
    return table;
}

// Decodes one UTF-8 character; nullopt unless `s` holds exactly one.
std::optional<char32_t> single_character(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const auto b = static_cast<unsigned char>(s[0]);
    // The top bits of the first byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
    // and 11110xxx is 4. Anything else, such as a lone continuation byte, gives 0 and is rejected.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // The size must match exactly: "up" has length 1 but size 2 and fails. This is how resolve_key
    // tells a character from a key name.
    if (len == 0 || s.size() != len) return std::nullopt;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < len; ++i) {
        const auto cb = static_cast<unsigned char>(s[i]);
        if ((cb >> 6) != 0x2) return std::nullopt;
        // Each continuation byte adds six bits. For the bytes C3 A9, c starts as 0x03 and becomes
        // (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (cb & 0x3F);
    }
    return c;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F must go through
    // unsigned char where char is signed.
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

int truncate_to_int(double v) {
    // NaN compares false with everything, so it would slip past both range checks below. Casting
    // NaN or an out-of-range double to int is undefined behaviour, hence the checks before the
    // cast.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);  // toward zero
}

const char* button_name(Button b) {
    switch (b) {
        case Button::left: return "left";
        case Button::right: return "right";
        case Button::middle: return "middle";
    }
    return "?";
}

const char* vocabulary_name(KeyVocabulary v) {
    switch (v) {
        case KeyVocabulary::chord: return "chord";
        case KeyVocabulary::scan_code: return "scan";
        case KeyVocabulary::controller: return "controller";
    }
    return "?";
}

std::string key_text(const Key& key) {
    if (key.special == SK::none) {
        std::string text;
        text_chars::append_utf8(text, key.character);
        return text;
    }
    // Searches by key, so the answer is the canonical name and not the one the key was resolved
    // from: "windows" (controller) and "win" (chord) both come back as "cmd".
    for (const auto& e : kCanonical)
        if (e.key == key.special) return e.name;
    return "?";
}

std::optional<Key> resolve_key(KeyVocabulary vocabulary, const std::string& name) {
    // The maps are built on the first call, which the language makes thread-safe for local
    // statics, and are const afterwards, so lookups need no lock.
    static const auto chord = make_table(kChord);
    static const auto scan = make_table(kScan);
    static const auto controller = make_table(kController);
    const auto character = single_character(name);
    switch (vocabulary) {
        case KeyVocabulary::controller:
            // A single character is always the character key, never a table entry.
            if (character) return Key{vocabulary, SK::none, *character};
            // The name is matched as written, without lowering its case, so "Enter" is not found
            // here and throws.
            if (auto it = controller.find(name); it != controller.end())
                return Key{vocabulary, it->second, 0};
            throw ValueError(std::vector<std::string>{name});
        case KeyVocabulary::chord: {
            if (character) {
                // Line ends, tab and space become special keys, so " " and "space" give equal
                // Keys. Other characters keep their case: "A" stays U'A', and adding Shift is left
                // to the backend.
                if (*character == U'\n' || *character == U'\r')
                    return Key{vocabulary, SK::enter, 0};
                if (*character == U'\t') return Key{vocabulary, SK::tab, 0};
                if (*character == U' ') return Key{vocabulary, SK::space, 0};
                return Key{vocabulary, SK::none, *character};
            }
            if (auto it = chord.find(lower(name)); it != chord.end())
                return Key{vocabulary, it->second, 0};
            return std::nullopt;
        }
        case KeyVocabulary::scan_code: {
            if (auto it = scan.find(name); it != scan.end()) return Key{vocabulary, it->second, 0};
            // The range test must come before the narrowing cast: U+0161 cast to char would be
            // 0x61, 'a', and would match by accident. Shifted characters such as "A" or "!" are
            // not in the list and give nullopt.
            if (character && *character < 0x80 &&
                kScanCharacters.find(static_cast<char>(*character)) != std::string_view::npos)
                return *character == U' ' ? Key{vocabulary, SK::space, 0}
                                          : Key{vocabulary, SK::none, *character};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::vector<Key> resolve_keys(KeyVocabulary vocabulary, const std::vector<std::string>& names) {
    std::vector<Key> keys;
    // Order and duplicates are kept, because chord presses the keys in this order. If no name is
    // known the result is empty, and chord then sends nothing.
    for (const auto& n : names)
        if (auto k = resolve_key(vocabulary, n)) keys.push_back(*k);
    return keys;
}

// ---------------------------------------------------------------------------------------------

void OS::set_cursor(double x, double y) {
    // For example (10.9, -3.7) sets the cursor to (10, -3).
    set_cursor_position({truncate_to_int(x), truncate_to_int(y)});
}

void OS::move_cursor_relative(int dx, int dy) {
    const Point p = cursor_position();
    set_cursor_position({p.x + dx, p.y + dy});
}

void OS::click(Button b, int count) {
    for (int i = 0; i < count; ++i) {
        button_down(b);
        button_up(b);
    }
}

void OS::chord(const std::vector<Key>& keys) {
    // Counts the key_down calls that returned. It lives outside the try block so that the handler
    // knows which keys to let up; the key whose key_down threw is not counted.
    size_t down = 0;
    try {
        for (; down < keys.size(); ++down) key_down(keys[down]);
    } catch (...) {
        try {
            // The range is the first `down` keys in reverse. With three keys and a failure on the
            // third, down is 2 and the range holds keys[1], then keys[0].
            key_up_all({keys.rend() - static_cast<std::ptrdiff_t>(down), keys.rend()});
        } catch (...) {
        }
        // Rethrows the error from key_down. A second error while letting keys up is swallowed
        // above, since it would otherwise replace the first one.
        throw;
    }
    key_up_all({keys.rbegin(), keys.rend()});
}

void OS::key_up_all(const std::vector<Key>& keys) {
    ReleaseSteps steps;
    // Each key gets its own step, so an error from one key_up does not end the loop; finish comes
    // after the loop so that the remaining keys have had their turn.
    for (const auto& key : keys) steps.run([&] { key_up(key); });
    steps.finish();
}

bool OS::failsafe_blocks(const char* what) {
    if (!failsafe_) return false;
    const Size s = screen_size();
    const Point p = cursor_position();
    // Both coordinates must be at an edge, so a pointer resting along one side does not count. On
    // a 1920x1080 screen the corners are (0, 0), (1919, 0), (0, 1079) and (1919, 1079).
    const bool corner = (p.x == 0 || p.x == s.width - 1) && (p.y == 0 || p.y == s.height - 1);
    if (corner)
        std::cout << "Fail-safe: the pointer is in a screen corner, " << what << " skipped"
                  << std::endl;
    return corner;
}

void OS::pause_after_call() {
    if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
}

void OS::hotkey(const std::vector<std::string>& chord_names) {
    const auto keys = resolve_keys(KeyVocabulary::chord, chord_names);
    // A blocked call returns before the pause as well, so it costs no waiting time.
    if (failsafe_blocks("hotkey")) return;
    chord(keys);
    pause_after_call();
}

void OS::press_key(const std::string& chord_name) {
    const auto key = resolve_key(KeyVocabulary::chord, chord_name);
    if (failsafe_blocks("press")) return;
    // An ignored name sends nothing, but the call still pauses like a successful one.
    if (key) press(*key);
    pause_after_call();
}

void OS::typewrite(const std::string& text) {
    if (failsafe_blocks("typewrite")) return;
    type_text(text);
    pause_after_call();
}

void OS::scan_key_press(const std::string& scan_name) {
    // The scan and direct calls do not consult the fail-safe; they go on working with the pointer
    // in a corner.
    if (auto key = resolve_key(KeyVocabulary::scan_code, scan_name)) press(*key);
    pause_after_call();
}

void OS::scan_key_down(const std::string& scan_name) {
    // The key stays held after this returns, so the caller has to pair it with scan_key_up for the
    // same name.
    if (auto key = resolve_key(KeyVocabulary::scan_code, scan_name)) key_down(*key);
    pause_after_call();
}

void OS::scan_key_up(const std::string& scan_name) {
    if (auto key = resolve_key(KeyVocabulary::scan_code, scan_name)) key_up(*key);
    pause_after_call();
}

void OS::direct_click(Button b) {
    click(b, 1);
    pause_after_call();
}

void OS::direct_move_to(int x, int y) {
    set_cursor_position({x, y});
    pause_after_call();
}

std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The fallback length is 1, where single_character uses 0: the loop advances by len and
        // would never end on a byte that moved it by nothing.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // Setting len to 1 also skips the continuation loop, which would otherwise read past the
        // end of the text, and moves on by one byte.
        if (i + len > s.size()) len = 1, c = 0xFFFD;
        for (size_t j = 1; j < len; ++j) c = (c << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
        out.push_back(c);
        i += len;
    }
    return out;
}

bool is_openable_url(const std::string& url) {
    for (unsigned char ch : url)
        if (ch < 0x20 || ch == 0x7F) return false;
    const std::string l = lower(url.substr(0, 8));
    const bool http = l.rfind("http://", 0) == 0 && url.size() > 7;
    const bool https = l.rfind("https://", 0) == 0 && url.size() > 8;
    return http || https;
}

bool OS::open_url(const std::string& url, std::function<void()> failed) {
    if (!is_openable_url(url)) {
        std::cout << "Refused to open a link that is not http or https: " << url << std::endl;
        return false;
    }
    // An empty callback is replaced by one that does nothing, so launch_url may call `failed`
    // without testing it.
    launch_url(url, failed ? std::move(failed) : [] {});
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace {
std::mutex& backend_mutex() {
    // As local statics the mutex and the slot exist from their first use, so they also work when
    // called during static initialisation.
    static std::mutex m;
    return m;
}
std::shared_ptr<OS>& backend_slot() {
    static std::shared_ptr<OS> slot;
    return slot;
}
}  // namespace

std::shared_ptr<OS> os_shared() {
    std::lock_guard lock(backend_mutex());
    auto& slot = backend_slot();
    // make_default_os runs with the mutex held, so a backend's constructor must not call os() or
    // set_os: the mutex is not recursive.
    if (!slot) slot = make_default_os();
    return slot;
}

// The reference does not keep the backend alive. Code that may still be using it while another
// backend is installed should hold the pointer from os_shared instead.
OS& os() { return *os_shared(); }

std::shared_ptr<OS> set_os(std::shared_ptr<OS> backend) {
    std::lock_guard lock(backend_mutex());
    // The old backend is handed out rather than destroyed here, so its destructor does not run
    // under the lock. Passing null empties the slot, and the next os_shared call creates the
    // default again.
    auto previous = std::move(backend_slot());
    backend_slot() = std::move(backend);
    return previous;
}

ScopedOS::ScopedOS(std::shared_ptr<OS> backend) {
    // The drain must precede the swap, or work queued earlier could reach the new backend.
    output_worker().drain();
    previous_ = set_os(std::move(backend));
}

ScopedOS::~ScopedOS() {
    output_worker().drain();
    // previous_ may be null if no backend existed before; the slot then goes back to being created
    // on demand. Nested ScopedOS objects must end in reverse order, or an outer one restores the
    // wrong backend.
    set_os(std::move(previous_));
}

}  // namespace zv::platform
