#pragma once
// The in-air keyboard: an on-screen keyboard drawn over the preview that a fingertip types on
// with a click gesture. Keys, their places, colours and actions, and the layouts that group
// them come from in_air_keyboard.json; timing and defaults from "events/keyboard/..." of
// config.json. Both are read once, when the keyboard is built, and checked whole then, so that
// nothing in the file can fail later in the frame loop.
//
// Per frame, `key_selection` finds the key under each fingertip (the key whose rectangle holds
// it, the one drawn on top where keys overlap), tells a tap from a hold per hand and finger,
// publishes "in_air_keyboard_element", then performs the keys clicked in that frame.
//
// A click performs the key the fingertip was over before the fingers began to close: closing
// thumb and finger swings the fingertip, often onto the next key, before the pinch shows. For that
// each click gesture keeps a trail of its fingertip since the gesture's previous release, frame by
// frame: the key under it, where it was and its pinch measure (how near it is to the thumb), or
// unseen. The look-back goes over the trail in frames, never by the clock, so a frame loop that
// stalled leaves it as it was: back from the pinch to the last frame whose measure was still about
// as open as the fingers had been, no further than "events/keyboard/pinch_closing_time" at the
// camera's usual frame rate. What the measure had fallen by that frame, the fingertip is swung
// back for, along the swing its fall shows (or an earlier pinch's, seen over a longer fall); a
// fingertip still passing over the keys there is swung back from where it arrived; and the second
// tap of a double letter, the fingers opened again only part way, is swung back as far as the
// first tap's opening. Frames in which the hand was not seen (lost, or held over a moment's loss)
// tell nothing, and a fingertip over no key then types the first key it came onto after. A tap is
// typed in the first frame that shows it.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/tools/value.h"

namespace zv {

class View;
class Transcriber;
namespace keyboard {
class Keyboard;
}

// What a click on a key does instead of typing it: [name, [arguments]] of the file.
struct KeyAction {
    std::string name;
    std::vector<Value> args;
};

// One drawn key of one build of a layout. Rebuilds make new buttons; the overlay and the
// per-hand state tell buttons apart by identity.
class Button {
public:
    Button(std::string text, int x, int y, int width, int height, double font_size, std::array<int, 3> bg_colour,
           std::optional<KeyAction> action);

    std::pair<int, int> get_position() const { return {x, y}; }
    std::pair<int, int> get_size() const { return {width, height}; }
    // The button as the overlay draws it; the same handle for the life of the button.
    const Value& value() const { return value_; }

    const std::string text;
    const int x, y, width, height;
    const double font_size;
    const std::array<int, 3> bg_colour;  // blue, green, red
    const std::optional<KeyAction> action;

private:
    Value value_;
};
using ButtonPtr = std::shared_ptr<const Button>;

// The settings and the layout file, read and checked when built.
class KeyboardLoader {
public:
    // Reads the settings, then in_air_keyboard.json. FileNotFoundError for a missing file,
    // KeyError "JSON path does not exist" for a missing setting or top-level member,
    // RuntimeError for members of the wrong kind.
    KeyboardLoader();

    double single_tap_min, single_tap_max, hold_min_duration;
    double default_key_font_size;
    int default_key_width, default_key_height;
    std::array<int, 3> default_key_bg_colour;
    std::string gesture_type;  // "_" + "events/keyboard/gesture_type"
    std::vector<std::string> landmarks;
    double pinch_closing_time;  // seconds

    // Layout name -> its key names, in file order; never empty.
    std::vector<std::pair<std::string, std::vector<std::string>>> keyboard_layouts;
    std::set<std::string> holdable_special_keys;
    std::vector<std::string> current_keyboard_layout;
    Value all_keys;  // key name -> key details
};

class InAirKeyboard {
public:
    // The buttons of one build of the current layout, with the tables of key centres that the
    // per-frame search bisects.
    struct Layout {
        using Centre = std::pair<double, double>;
        std::map<Centre, ButtonPtr> buttons;
        std::vector<ButtonPtr> drawn;  // the buttons in drawing order: later ones on top
        std::vector<double> button_x_coords;  // one per key, ascending
        std::map<double, std::vector<double>> button_y_coords;  // centre x -> centre ys, ascending
        Value published = Value::dict();  // (x, y) -> button value, in layout order
    };

    // Where a gesture's fingertip was in one frame.
    struct Sighting {
        bool seen = false;
        ButtonPtr key;                // null over no key, and while unseen
        std::optional<double> pinch;  // the pinch measure, when seen and measured
        std::optional<std::pair<double, double>> position;  // preview pixels, when seen
    };

    // How the fingertip swings as the fingers close, learnt from a click's fall.
    struct Swing {
        double open = 0.0;                     // the measure the fingers were open at
        std::pair<double, double> per_measure;  // preview pixels moved per unit the measure fell
        double fall = 0.0;                     // how far the measure fell where it was learnt
    };

    // Click state of one hand and click gesture.
    struct ClickState {
        int counter = 0;
        bool key_activate = false;
        std::optional<double> time_held = 0.0;
        ButtonPtr last_key;
        // Every frame since the previous release, oldest first, until the click has chosen its
        // key, so that it can look back to where the pinch began.
        std::deque<Sighting> trail;
        uint64_t latest_frame = 0;
        uint64_t shown_frame = 0;     // the frame count when the click was first reported
        uint64_t released_frame = 0;  // the frame count at the previous release (0: none yet)
        bool aimed = false;           // the active click has chosen its key
        std::optional<Swing> swing;   // from the previous click
        // Added to the time held for the tap window: the frame before the pinch showed, which
        // the pinch may have begun in.
        double first_frame = 0.0;
    };

    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    static double monotonic_seconds();

    // Loads and checks the settings and every layout of the file (errors name the key), then
    // builds the first layout with caps lock off.
    InAirKeyboard(View& view, std::shared_ptr<keyboard::Keyboard> keyboard,
                  std::shared_ptr<Transcriber> qola_transcriber, Clock clock = monotonic_seconds);

    // The trigger functions of the two keyboard events.
    void key_selection(const FingertipMap& landmarks);
    void click(const std::string& hand, const std::string& gesture, double time_held);
    void release(const std::string& hand, const std::string& gesture);
    // Hides the overlay and lets up any modifier a key latched.
    void clear_keyboard_keys();

    // Key actions. Those that leave the program (a link, dictation) report a failure on one
    // console line and never raise.
    void toggle_caps_lock();
    // RuntimeError "Unknown keyboard layout" for a name that is not a layout; nothing changes.
    void switch_keyboard_layout(const std::string& layout);
    void press_special_key(const std::string& key);
    void open_link(const std::string& link);
    void speech_to_text();

    // The fingertip in preview pixels and its key: the topmost key whose rectangle holds it;
    // failing that, the key whose centre is nearest by column, then by row.
    std::pair<std::pair<double, double>, ButtonPtr> get_closest_key(const Fingertip& landmark) const;
    // lst sorted ascending and not empty; a tie goes to the smaller value.
    static double find_closest_value(double num, const std::vector<double>& lst);
    // Both edges count as inside.
    static bool check_if_inside_button_boundary(std::pair<double, double> position, const Button& button);

    const Layout& layout() const { return *layout_; }
    const KeyboardLoader& loader() const { return keyboard_loader; }
    const ClickState& state(const std::string& hand, const std::string& gesture) const;
    bool caps_lock() const { return caps_lock_; }
    bool ask_qola_is_running() const { return ask_qola_is_running_; }

private:
    using Keys = std::vector<ButtonPtr>;

    ClickState& state_of(const std::string& hand, const std::string& gesture);
    // The fingertip in preview pixels.
    std::pair<double, double> preview_position(const Fingertip& landmark) const;
    // The topmost key whose rectangle holds `position`, or null.
    ButtonPtr key_under(std::pair<double, double> position) const;
    // Notes where the gesture's fingertip is in this frame.
    void sight(ClickState& state, const Sighting& sighting) const;
    // The camera's usual time between frames: what a frame stands for, whatever a stall did.
    double usual_frame() const;
    // The frames the look-back may go over before the pinch showed.
    size_t look_back_frames() const;
    // The key an active click performs, from its trail: null for none. Learns the click's swing.
    ButtonPtr aimed_key(ClickState& state) const;
    void check_clicks(ClickState& state, const ButtonPtr& button, Keys& pressed_keys, Keys& keys_to_click) const;
    bool repeats_when_held(const Button& button) const;
    void click_buttons(const Keys& buttons);
    void perform(const Button& button);
    void update_buttons(const std::vector<std::string>& layout);
    ButtonPtr create_button(const std::string& key) const;
    const std::vector<std::string>* find_layout(const std::string& name) const;
    void check_action(const std::string& key, const Value& action) const;

    View& view;
    std::shared_ptr<keyboard::Keyboard> kb;
    bool caps_lock_ = false;
    std::unique_ptr<Layout> layout_;
    bool ask_qola_is_running_ = false;
    std::map<std::string, std::map<std::string, ClickState>> hands;
    KeyboardLoader keyboard_loader;
    std::shared_ptr<Transcriber> qola;
    Clock clock_;
    uint64_t frame_ = 0;  // calls of key_selection
    std::optional<double> last_call_;  // when key_selection was last called
    std::deque<double> frame_times_;   // the latest times between calls
};

}  // namespace zv
