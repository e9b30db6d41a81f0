#include "scripts/gesture_event_handlers/in_air_keyboard.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "scripts/core/clock.h"
#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/gesture_event_handlers/transcription.h"
#include "scripts/platform/os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/in_air_keyboard_editor.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {

constexpr const char* kElement = "in_air_keyboard_element";
// How many frames late a click's first report may come after its gesture began: the hand held
// over a moment's loss comes back within a few.
constexpr size_t kLateFrames = 8;
// How much of its fall from open to pinched the pinch measure may have made and the fingers
// still count as open: the tracker's tremble of the measure is well under it. The fingertip is
// swung back for what the measure fell by then.
constexpr double kStillOpen = 0.2;
constexpr double kLeastStillOpen = 0.01;
// A measure that fell less than this before the pinch showed was not seen closing.
constexpr double kLeastFall = 0.05;
// A fingertip that moved less than this between two frames, in preview pixels, was at rest; one
// that moved more than half a key was passing over the keys.
constexpr double kAtRest = 8;
constexpr double kPassing = 25;
// Fingers that open again this much less than before the previous pinch opened only part way.
constexpr double kPartWay = 0.02;
// A second pinch this soon after a release, its fingers opened only part way, is the second tap of
// a double letter. Seconds at the usual frame rate.
constexpr double kSecondTap = 1.0;
// Until frames have come, a camera's usual 30 a second; the usual time is the median of this many.
constexpr double kFirstFrameTime = 1.0 / 30;
constexpr size_t kFrameTimes = 15;

// The part that every error about one key of the file ends with.
std::string of_key(const std::string& key) { return " (in_air_keyboard.json key " + Value(key).repr() + ")"; }

// Key positions and sizes are preview pixels: no frame comes near this, and every sum of them
// stays an int.
constexpr long kMaxPixels = 10000;

int pixels(const Value& v, const char* member, long lowest, const std::string& key) {
    if (!v.is_int()) throw RuntimeError({std::string("Unknown key ") + member, of_key(key)});
    if (v.as_int() < lowest || v.as_int() > kMaxPixels)
        throw ValueError({"\"" + std::string(member) + "\" must be from " + std::to_string(lowest) + " to " +
                              std::to_string(kMaxPixels) + " pixels, got " + v.repr(),
                          of_key(key)});
    return static_cast<int>(v.as_int());
}

// A top-level member of in_air_keyboard.json.
Value file_member(InAirKeyboardEditor& editor, const char* name) {
    try {
        return editor.get_data(name);
    } catch (const KeyError&) {
        throw KeyError({std::string(JSONEditor::PATH_DOES_NOT_EXIST) + ": ", name, " (in_air_keyboard.json)"});
    }
}

bool is_colour(const Value& v) {
    if (!v.is_sequence() || v.size() != 3) return false;
    for (const Value& c : v.items())
        if (!c.is_int() || c.as_int() < 0 || c.as_int() > 255) return false;
    return true;
}

std::array<int, 3> colour_of(const Value& v) {
    if (!is_colour(v)) throw TypeError("a key colour is three integers from 0 to 255, got " + v.repr());
    return {static_cast<int>(v[0].as_int()), static_cast<int>(v[1].as_int()), static_cast<int>(v[2].as_int())};
}

std::vector<std::string> texts_of(const Value& v, const std::string& what) {
    const RuntimeError wrong(what + " must be an array of names");
    if (!v.is_sequence()) throw wrong;
    std::vector<std::string> out;
    for (const Value& item : v.items()) {
        if (!item.is_text()) throw wrong;
        out.push_back(item.as_text());
    }
    return out;
}

bool one_character(const std::string& s) { return platform::decode_utf8(s).size() == 1; }

std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The key actions: how the file's arguments are checked when it is loaded, and what a click
// does with them. `check` returns what is wrong, or nothing.
struct ActionEntry {
    const char* name;
    std::optional<std::string> (*check)(const InAirKeyboard& in_air, const keyboard::Keyboard& kb,
                                        const std::vector<Value>& args);
    void (*perform)(InAirKeyboard& in_air, keyboard::Keyboard& kb, const std::vector<Value>& args);
};

std::optional<std::string> no_arguments(const InAirKeyboard&, const keyboard::Keyboard&, const std::vector<Value>& args) {
    if (!args.empty()) return "takes no arguments";
    return std::nullopt;
}

std::optional<std::string> one_text(const std::vector<Value>& args) {
    if (args.size() != 1 || !args[0].is_text()) return "takes one text";
    return std::nullopt;
}

const std::vector<ActionEntry>& action_table() {
    static const std::vector<ActionEntry> table = {
        {"link",
         [](const InAirKeyboard&, const keyboard::Keyboard&, const std::vector<Value>& args) {
             if (auto wrong = one_text(args)) return wrong;
             if (!platform::is_openable_url(args[0].as_text()))
                 return std::optional<std::string>("opens only http and https links");
             return std::optional<std::string>();
         },
         [](InAirKeyboard& k, keyboard::Keyboard&, const std::vector<Value>& args) { k.open_link(args[0].as_text()); }},
        {"speech_to_text", no_arguments,
         [](InAirKeyboard& k, keyboard::Keyboard&, const std::vector<Value>&) { k.speech_to_text(); }},
        {"press_special",
         [](const InAirKeyboard&, const keyboard::Keyboard& kb, const std::vector<Value>& args) {
             if (auto wrong = one_text(args)) return wrong;
             for (const auto& [name, key] : kb.special_keys())
                 if (name == args[0].as_text()) return std::optional<std::string>();
             return std::optional<std::string>("names no special key");
         },
         [](InAirKeyboard& k, keyboard::Keyboard&, const std::vector<Value>& args) {
             k.press_special_key(args[0].as_text());
         }},
        {"toggle_caps_lock", no_arguments,
         [](InAirKeyboard& k, keyboard::Keyboard&, const std::vector<Value>&) { k.toggle_caps_lock(); }},
        {"switch_layout",
         [](const InAirKeyboard& k, const keyboard::Keyboard&, const std::vector<Value>& args) {
             if (auto wrong = one_text(args)) return wrong;
             for (const auto& [name, keys] : k.loader().keyboard_layouts)
                 if (name == args[0].as_text()) return std::optional<std::string>();
             return std::optional<std::string>("Unknown keyboard layout");
         },
         [](InAirKeyboard& k, keyboard::Keyboard&, const std::vector<Value>& args) {
             k.switch_keyboard_layout(args[0].as_text());
         }},
        {"press_special_combination",
         [](const InAirKeyboard&, const keyboard::Keyboard&, const std::vector<Value>& args) {
             const std::optional<std::string> wrong("takes one array of key names");
             if (args.size() != 1 || !args[0].is_sequence()) return wrong;
             if (args[0].items().empty()) return std::optional<std::string>("names no key");
             for (const Value& name : args[0].items()) {
                 if (!name.is_text()) return wrong;
                 try {
                     platform::resolve_key(platform::KeyVocabulary::controller, name.as_text());
                 } catch (const ValueError&) {
                     return std::optional<std::string>("names an unknown key " + name.repr());
                 }
             }
             return std::optional<std::string>();
         },
         [](InAirKeyboard&, keyboard::Keyboard& kb, const std::vector<Value>& args) {
             std::vector<std::string> keys;
             for (const Value& name : args[0].items()) keys.push_back(name.as_text());
             kb.key_combination(keys);
         }},
    };
    return table;
}

const ActionEntry* find_action(const std::string& name) {
    for (const auto& entry : action_table())
        if (name == entry.name) return &entry;
    return nullptr;
}

using Sighting = InAirKeyboard::Sighting;
using Swing = InAirKeyboard::Swing;

// Over no key at `from`: the first key the fingertip came onto since.
ButtonPtr first_key_from(const std::deque<Sighting>& trail, size_t from) {
    for (size_t i = from; i < trail.size(); ++i)
        if (trail[i].seen && trail[i].key) return trail[i].key;
    return nullptr;
}

// How far the fingertip went from `a` to `b` for each unit the pinch measure fell; none when
// they lack a place or a measure, or the measure did not fall.
std::optional<Swing> swing_between(const Sighting& a, const Sighting& b) {
    if (!a.position || !b.position || !a.pinch || !b.pinch || *a.pinch <= *b.pinch) return std::nullopt;
    const double fall = *a.pinch - *b.pinch;
    return Swing{*a.pinch,
                 {(b.position->first - a.position->first) / fall, (b.position->second - a.position->second) / fall},
                 fall};
}

// The swing of a fall seen whole: from `anchor` to the lowest measure of the frames seen after it
// without a break. None for a fall too small to tell the tracker's tremble from a swing.
std::optional<Swing> fall_swing(const std::deque<Sighting>& trail, size_t anchor) {
    std::optional<size_t> lowest;
    for (size_t i = anchor + 1; i < trail.size() && trail[i].seen; ++i)
        if (trail[i].pinch && trail[i].position && (!lowest || *trail[i].pinch < *trail[*lowest].pinch)) lowest = i;
    if (!lowest) return std::nullopt;
    std::optional<Swing> swing = swing_between(trail[anchor], trail[*lowest]);
    if (swing && swing->fall < kLeastFall) return std::nullopt;
    return swing;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void add_unique(std::vector<ButtonPtr>& keys, const ButtonPtr& key) {
    if (key && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

Value values_of(const std::vector<ButtonPtr>& keys) {
    Value::Items items;
    items.reserve(keys.size());
    for (const auto& key : keys) items.push_back(key->value());
    return Value::list(std::move(items));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Button::Button(std::string text_, int x_, int y_, int width_, int height_, double font_size_,
               std::array<int, 3> bg_colour_, std::optional<KeyAction> action_)
    : text(std::move(text_)),
      x(x_),
      y(y_),
      width(width_),
      height(height_),
      font_size(font_size_),
      bg_colour(bg_colour_),
      action(std::move(action_)),
      value_(Value::dict({{"text", text},
                          {"x", x},
                          {"y", y},
                          {"width", width},
                          {"height", height},
                          {"font_size", font_size},
                          {"bg_colour", Value::list({bg_colour[0], bg_colour[1], bg_colour[2]})}})) {}

// ---------------------------------------------------------------------------------------------

KeyboardLoader::KeyboardLoader() {
    const Settings config = Settings::reading();
    auto setting = [&](const char* name) { return config.get(std::string("events/keyboard/") + name); };
    single_tap_min = setting("single_tap_min_bound").as_float();
    single_tap_max = setting("single_tap_max_bound").as_float();
    hold_min_duration = setting("hold_press_min_duration").as_float();
    default_key_font_size = setting("default_key_font_size").as_float();
    default_key_width = static_cast<int>(setting("default_key_width").as_float());
    default_key_height = static_cast<int>(setting("default_key_height").as_float());
    default_key_bg_colour = colour_of(setting("default_key_bg_colour"));
    gesture_type = "_" + setting("gesture_type").str();
    landmarks = texts_of(setting("landmarks"), "config.json: \"events/keyboard/landmarks\"");
    // The key trail spans this long: an unbounded value would let it grow while a finger hovers.
    pinch_closing_time = config.seconds("events/keyboard/pinch_closing_time");

    InAirKeyboardEditor editor;
    const Value layouts = file_member(editor, "layouts");
    if (!layouts.is_dict()) throw RuntimeError("in_air_keyboard.json: \"layouts\" must be an object");
    for (const auto& [name, keys] : layouts.as_dict()) {
        const std::string what = "in_air_keyboard.json: layout " + name.repr();
        keyboard_layouts.emplace_back(name.str(), texts_of(keys, what));
        if (keyboard_layouts.back().second.empty()) throw RuntimeError(what + " has no key");
    }
    if (keyboard_layouts.empty()) throw RuntimeError("in_air_keyboard.json: \"layouts\" has no layout");
    for (const auto& name :
         texts_of(file_member(editor, "holdable_special_keys"), "in_air_keyboard.json: \"holdable_special_keys\""))
        holdable_special_keys.insert(name);
    current_keyboard_layout = keyboard_layouts.front().second;
    all_keys = file_member(editor, "keys");
    if (!all_keys.is_dict()) throw RuntimeError("in_air_keyboard.json: \"keys\" must be an object");
}

// ---------------------------------------------------------------------------------------------

double InAirKeyboard::monotonic_seconds() {
    return zv::monotonic_seconds();
}

InAirKeyboard::InAirKeyboard(View& view_, std::shared_ptr<keyboard::Keyboard> keyboard,
                             std::shared_ptr<Transcriber> qola_transcriber, Clock clock)
    : view(view_), kb(std::move(keyboard)), qola(std::move(qola_transcriber)), clock_(std::move(clock)) {
    for (const char* role : {"dom_hand", "off_hand"})
        for (const auto& finger : keyboard_loader.landmarks) hands[role][finger + keyboard_loader.gesture_type];
    // Every listed key is built once here, so that a fault anywhere in the file shows now and
    // not when a key switches to its layout mid-frame.
    for (const auto& [name, keys] : keyboard_loader.keyboard_layouts)
        for (const auto& key : keys) create_button(key);
    update_buttons(keyboard_loader.current_keyboard_layout);
}

const std::vector<std::string>* InAirKeyboard::find_layout(const std::string& name) const {
    for (const auto& [layout_name, keys] : keyboard_loader.keyboard_layouts)
        if (layout_name == name) return &keys;
    return nullptr;
}

void InAirKeyboard::check_action(const std::string& key, const Value& action) const {
    if (!action.is_sequence() || action.size() != 2 || !action[0].is_text() || !action[1].is_sequence())
        throw RuntimeError({"Invalid key action " + action.repr() + ": it must be [name, [arguments]]", of_key(key)});
    const ActionEntry* entry = find_action(action[0].as_text());
    if (!entry) throw RuntimeError({"Unknown key action " + action[0].repr(), of_key(key)});
    if (auto wrong = entry->check(*this, *kb, action[1].items()))
        throw RuntimeError({"Key action " + action.repr() + ": " + *wrong, of_key(key)});
}

ButtonPtr InAirKeyboard::create_button(const std::string& key) const {
    const Value* details = keyboard_loader.all_keys.as_dict().find(Value(key));
    if (!details) throw KeyError({Value(key).repr(), " is listed by a layout but missing from \"keys\""});
    if (!details->is_dict()) throw RuntimeError({"The details of a key must be an object", of_key(key)});
    const Dict& d = details->as_dict();
    auto member = [&](const char* name) -> const Value* { return d.find(Value(name)); };

    std::optional<KeyAction> action;
    if (const Value* a = member("action")) {
        check_action(key, *a);
        action = KeyAction{(*a)[0].as_text(), (*a)[1].items()};
    } else if (!one_character(key)) {
        // Without an action the key types its name, which the keyboard takes one character at a time.
        throw RuntimeError({"A key without an action must be named by one character", of_key(key)});
    }
    const std::string text = caps_lock_ && !action ? upper_ascii(key) : key;

    int width = keyboard_loader.default_key_width, height = keyboard_loader.default_key_height;
    double font_size = keyboard_loader.default_key_font_size;
    std::array<int, 3> bg_colour = keyboard_loader.default_key_bg_colour;
    if (const Value* v = member("width")) width = pixels(*v, "width", 1, key);
    if (const Value* v = member("height")) height = pixels(*v, "height", 1, key);
    if (const Value* v = member("font_size")) {
        if (!v->is_float()) throw RuntimeError({"Unknown key font_size", of_key(key)});
        font_size = v->as_float();
        if (!std::isfinite(font_size) || font_size <= 0)
            throw ValueError({"\"font_size\" must be a finite number above 0, got " + v->repr(), of_key(key)});
    }
    if (const Value* v = member("bg_colour")) {
        if (!is_colour(*v)) throw RuntimeError({"Unknown key bg_colour", of_key(key)});
        bg_colour = colour_of(*v);
    }
    int position[2];
    const char* names[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        const Value* v = member(names[i]);
        if (!v) throw KeyError({Value(names[i]).repr(), of_key(key)});
        position[i] = pixels(*v, names[i], -kMaxPixels, key);
    }
    return std::make_shared<Button>(text, position[0], position[1], width, height, font_size, bg_colour,
                                    std::move(action));
}

void InAirKeyboard::update_buttons(const std::vector<std::string>& keys) {
    // Built aside and swapped in whole: the overlay never sees half a layout.
    auto next = std::make_unique<Layout>();
    for (const auto& key : keys) {
        ButtonPtr button = create_button(key);
        const double center_x = button->x + button->width / 2.0;
        const double center_y = button->y + button->height / 2.0;
        ButtonPtr& at_centre = next->buttons[{center_x, center_y}];
        // A key with the centre of an earlier one takes its place in the drawing order.
        if (at_centre)
            *std::find(next->drawn.begin(), next->drawn.end(), at_centre) = button;
        else
            next->drawn.push_back(button);
        at_centre = button;
        next->published.as_dict().set(Value::tuple({center_x, center_y}), button->value());
        next->button_x_coords.push_back(center_x);
        next->button_y_coords[center_x].push_back(center_y);
    }
    std::sort(next->button_x_coords.begin(), next->button_x_coords.end());
    for (auto& [x, ys] : next->button_y_coords) std::sort(ys.begin(), ys.end());
    layout_ = std::move(next);
}

void InAirKeyboard::toggle_caps_lock() {
    caps_lock_ = !caps_lock_;
    update_buttons(keyboard_loader.current_keyboard_layout);
}

void InAirKeyboard::switch_keyboard_layout(const std::string& layout) {
    const std::vector<std::string>* keys = find_layout(layout);
    if (!keys) throw RuntimeError("Unknown keyboard layout");
    update_buttons(*keys);
    keyboard_loader.current_keyboard_layout = *keys;
}

// ---------------------------------------------------------------------------------------------

double InAirKeyboard::find_closest_value(double num, const std::vector<double>& lst) {
    auto it = std::lower_bound(lst.begin(), lst.end(), num);
    if (it == lst.begin()) return lst.front();
    if (it == lst.end()) return lst.back();
    const double prev_value = *(it - 1), next_value = *it;
    return num - prev_value <= next_value - num ? prev_value : next_value;
}

bool InAirKeyboard::check_if_inside_button_boundary(std::pair<double, double> position, const Button& button) {
    return button.x <= position.first && position.first <= button.x + button.width && button.y <= position.second &&
           position.second <= button.y + button.height;
}

std::pair<double, double> InAirKeyboard::preview_position(const Fingertip& landmark) const {
    const auto [height, width] = view.get_frame_size();
    return {landmark.x * width, landmark.y * height};
}

ButtonPtr InAirKeyboard::key_under(std::pair<double, double> position) const {
    // The staggered rows and wide keys put much of many keys nearer another column of centres
    // than their own, so the rectangles decide.
    for (auto key = layout_->drawn.rbegin(); key != layout_->drawn.rend(); ++key)
        if (check_if_inside_button_boundary(position, **key)) return *key;
    return nullptr;
}

std::pair<std::pair<double, double>, ButtonPtr> InAirKeyboard::get_closest_key(const Fingertip& landmark) const {
    const std::pair<double, double> position = preview_position(landmark);
    if (ButtonPtr key = key_under(position)) return {position, key};
    const double closest_x = find_closest_value(position.first, layout_->button_x_coords);
    const double closest_y = find_closest_value(position.second, layout_->button_y_coords.at(closest_x));
    return {position, layout_->buttons.at({closest_x, closest_y})};
}

const InAirKeyboard::ClickState& InAirKeyboard::state(const std::string& hand, const std::string& gesture) const {
    auto role = hands.find(hand);
    if (role != hands.end()) {
        auto found = role->second.find(gesture);
        if (found != role->second.end()) return found->second;
    }
    throw KeyError({"The in-air keyboard has no click gesture ", hand + "/" + gesture});
}

InAirKeyboard::ClickState& InAirKeyboard::state_of(const std::string& hand, const std::string& gesture) {
    return const_cast<ClickState&>(std::as_const(*this).state(hand, gesture));
}

bool InAirKeyboard::repeats_when_held(const Button& button) const {
    return !button.action || keyboard_loader.holdable_special_keys.count(button.text) > 0;
}

void InAirKeyboard::check_clicks(ClickState& state, const ButtonPtr& button, Keys& pressed_keys,
                                 Keys& keys_to_click) const {
    const double t = state.time_held.value_or(0.0) + state.first_frame;
    const ButtonPtr& last_key = state.last_key;
    if (keyboard_loader.single_tap_min <= t && t <= keyboard_loader.single_tap_max) {
        // A tap needs no key under the fingertip now: the swing of the closing fingers may have
        // left it in a gap between keys.
        ++state.counter;
        if (state.counter == 1) add_unique(keys_to_click, last_key);
        add_unique(pressed_keys, last_key);
    } else if (button && t >= keyboard_loader.hold_min_duration) {
        // Both the key under the fingertip and the key performed must repeat when held: a link,
        // dictation, caps or layout key performed once is never repeated from a held letter.
        if (repeats_when_held(*button) && last_key && repeats_when_held(*last_key)) {
            add_unique(keys_to_click, last_key);
            add_unique(pressed_keys, last_key);
        }
    }
}

void InAirKeyboard::key_selection(const FingertipMap& landmarks) {
    const double now = clock_();
    ++frame_;
    const double frame_time = last_call_ ? now - *last_call_ : 0.0;
    if (last_call_) {
        frame_times_.push_back(frame_time);
        if (frame_times_.size() > kFrameTimes) frame_times_.pop_front();
    }
    last_call_ = now;
    Keys hovered_keys, pressed_keys, keys_to_click;
    for (const auto& [role, tips] : landmarks) {
        for (const Fingertip& tip : tips) {
            const std::pair<double, double> position = preview_position(tip);
            const ButtonPtr candidate = key_under(position);
            const std::string gesture = tip.name.substr(0, tip.name.size() >= 4 ? tip.name.size() - 4 : 0) +
                                        keyboard_loader.gesture_type;
            ClickState& state = state_of(role, gesture);
            sight(state, tip.seen ? Sighting{true, candidate, tip.pinch, position} : Sighting{});
            if (candidate) add_unique(hovered_keys, candidate);
            // A hand only held over a moment's loss types nothing, and a held key does not repeat.
            if (!tip.seen) continue;
            if (state.key_activate) {
                if (!state.aimed) {
                    state.last_key = aimed_key(state);
                    state.aimed = true;
                    state.counter = 0;
                    // A frame, not a stall: the loop may have waited long before this one.
                    state.first_frame = std::min(frame_time, usual_frame());
                    state.trail.clear();
                }
                check_clicks(state, candidate, pressed_keys, keys_to_click);
            } else if (candidate) {
                state.last_key = candidate;
                state.counter = 0;
            }
        }
    }
    for (auto& [role, gestures] : hands)
        for (auto& [gesture, state] : gestures)
            if (state.latest_frame != frame_) sight(state, Sighting{});
    // Published before the keys act, so a key that rebuilds the buttons shows from the next call.
    view.update_display_element(kElement, Value::dict({{"buttons", layout_->published},
                                                       {"hovered_keys", values_of(hovered_keys)},
                                                       {"clicked_keys", values_of(pressed_keys)},
                                                       {"ask_qola", ask_qola_is_running_}}));
    click_buttons(keys_to_click);
}

void InAirKeyboard::sight(ClickState& state, const Sighting& sighting) const {
    state.latest_frame = frame_;
    if (state.aimed) return;
    state.trail.push_back(sighting);
    // Older than the longest look-back a click may need, one reported late included: such a frame
    // says nothing of where the fingertip was when the fingers began to close.
    while (state.trail.size() > look_back_frames() + kLateFrames + 1) state.trail.pop_front();
}

double InAirKeyboard::usual_frame() const {
    if (frame_times_.empty()) return kFirstFrameTime;
    return std::max(median({frame_times_.begin(), frame_times_.end()}), 1e-3);
}

size_t InAirKeyboard::look_back_frames() const {
    return static_cast<size_t>(std::ceil(keyboard_loader.pinch_closing_time / usual_frame() - 1e-9)) + 1;
}

ButtonPtr InAirKeyboard::aimed_key(ClickState& state) const {
    const std::deque<Sighting>& trail = state.trail;  // frame by frame since the previous release
    // The frames of the look-back: from its bound before the frame the click was reported in.
    const size_t late = static_cast<size_t>(std::min<uint64_t>(frame_ - state.shown_frame, kLateFrames));
    const size_t span = look_back_frames() + late + 1;
    const size_t first = trail.size() > span ? trail.size() - span : 0;
    auto measured = [&](size_t i) { return trail[i].seen && trail[i].pinch.has_value(); };
    std::vector<size_t> seen;
    std::vector<double> measures;
    for (size_t i = first; i < trail.size(); ++i) {
        if (!trail[i].seen) continue;
        seen.push_back(i);
        if (measured(i)) measures.push_back(*trail[i].pinch);
    }
    if (seen.empty()) return nullptr;
    // With no measure, the look-back's first frame stands for where the fingers began to close.
    if (measures.empty()) return first_key_from(trail, seen.front());

    // The fingers were open at the highest measure of the look-back and closed at its lowest.
    const double open = *std::max_element(measures.begin(), measures.end());
    const double closed = *std::min_element(measures.begin(), measures.end());
    // A pinch first seen closed, its measure never seen to fall: nothing tells where it was aimed.
    if (open - closed < kLeastFall) return nullptr;
    // They began to close after the last frame that was still about that open; how open is the
    // middle of those frames, which the tracker's tremble leaves as often above as below.
    const double still_open = open - std::max(kLeastStillOpen, kStillOpen * (open - closed));
    size_t last_open = 0;
    std::vector<double> open_measures;
    for (size_t k = 0; k < seen.size(); ++k) {
        if (!measured(seen[k]) || *trail[seen[k]].pinch < still_open) continue;
        last_open = k;
        open_measures.push_back(*trail[seen[k]].pinch);
    }
    const size_t anchor = seen[last_open];
    double level = median(open_measures);

    // The fingers opened only part way since a pinch just before: the second tap of a double
    // letter. The first pinch swung the fingertip and the opening did not swing it back all the
    // way: it is swung back to how open the fingers were before the first.
    if (state.swing && state.released_frame > 0 &&
        static_cast<double>(frame_ - state.released_frame) * usual_frame() <= kSecondTap &&
        level < state.swing->open - kPartWay)
        level = state.swing->open;

    // The frame the fingertip is swung back from: the anchor, or the next frame seen when the hand
    // was lost between (the fingers may have begun to close anywhere in the loss) or when the
    // fingertip was still passing over the keys at the anchor (they began to close as it arrived).
    auto step = [&](size_t i) {
        return i > first && trail[i - 1].seen && trail[i].position && trail[i - 1].position
                   ? std::hypot(trail[i].position->first - trail[i - 1].position->first,
                                trail[i].position->second - trail[i - 1].position->second)
                   : 0.0;
    };
    const bool passing = step(anchor) > kPassing;
    const bool lost_after = last_open + 1 < seen.size() && seen[last_open + 1] != anchor + 1;
    const std::optional<size_t> next =
        last_open + 1 < seen.size() && measured(seen[last_open + 1]) ? std::optional(seen[last_open + 1]) : std::nullopt;
    // How the fingertip swings from a frame: this fall's, seen whole from there to its lowest; the
    // one learnt from an earlier pinch when that fell clearly further.
    auto swing_from = [&](size_t i) {
        std::optional<Swing> swing = fall_swing(trail, i);
        if (state.swing && (!swing || swing->fall < state.swing->fall / 2)) swing = state.swing;
        return swing;
    };
    size_t from = anchor;
    std::optional<Swing> swing;
    if (lost_after) {
        if (next) from = *next;
        swing = from == anchor ? state.swing : swing_from(from);
    } else {
        if (next && passing) {
            // Swung back from the next frame only by a swing seen over at least that much fall.
            std::optional<Swing> arrived = swing_from(*next);
            if (arrived && arrived->fall >= level - *trail[*next].pinch) {
                from = *next;
                swing = arrived;
            }
        }
        if (from == anchor) swing = swing_from(anchor);
    }
    if (swing) state.swing = Swing{level, swing->per_measure, swing->fall};

    bool after_loss = lost_after && from != anchor;
    bool fall_seen = true;
    if (!swing && after_loss) {
        // Nothing learnt: the fall from the frame seen again to the next, run back to the open
        // measure, tells whether the fingers began to close nearer the anchor or after it (as
        // they did if the fingertip was passing over the keys there), and how the fingertip swung.
        after_loss = fall_seen = false;
        for (size_t k = last_open + 2; k < seen.size() && !fall_seen; ++k) {
            if (!measured(seen[k])) continue;
            const double fall = *trail[from].pinch - *trail[seen[k]].pinch;
            if (fall <= 0) break;
            fall_seen = true;
            const double began = static_cast<double>(from) -
                                 (open - *trail[from].pinch) * static_cast<double>(seen[k] - from) / fall;
            after_loss = (passing && fall >= kLeastFall / 2) ||
                         began - static_cast<double>(anchor) > static_cast<double>(from) - began;
            if (after_loss) swing = swing_between(trail[from], trail[seen[k]]);
        }
    }
    if (swing && trail[from].position && measured(from)) {
        const double back = std::max(0.0, level - *trail[from].pinch);
        const auto& [x, y] = *trail[from].position;
        if (ButtonPtr key = key_under({x - back * swing->per_measure.first, y - back * swing->per_measure.second}))
            return key;
    }
    if (lost_after && from != anchor) {
        // With no fall to go by, a fingertip still on its way at the last open frame is taken to
        // have closed after it arrived.
        if (after_loss || (!fall_seen && step(anchor) > kAtRest)) return first_key_from(trail, from);
    }
    return first_key_from(trail, anchor);
}

void InAirKeyboard::click(const std::string& hand, const std::string& gesture, double time_held) {
    ClickState& state = state_of(hand, gesture);
    if (!state.key_activate) state.shown_frame = frame_;
    state.key_activate = true;
    state.time_held = time_held;
}

void InAirKeyboard::release(const std::string& hand, const std::string& gesture) {
    ClickState& state = state_of(hand, gesture);
    state.key_activate = false;
    state.time_held.reset();
    state.aimed = false;
    // The look-back of the next click starts here.
    state.trail.clear();
    state.released_frame = frame_;
}

void InAirKeyboard::clear_keyboard_keys() {
    view.update_display_element(kElement, Value::dict({{"buttons", Value::dict()},
                                                       {"hovered_keys", Value::list()},
                                                       {"clicked_keys", Value::list()},
                                                       {"ask_qola", false}}));
    kb->release_latched();
}

void InAirKeyboard::click_buttons(const Keys& buttons) {
    for (const auto& button : buttons) {
        // A key that fails is reported and the frame goes on.
        try {
            perform(*button);
        } catch (const std::exception& e) {
            std::cout << "In-air keyboard: the key " << Value(button->text).repr() << " failed: " << e.what()
                      << std::endl;
        }
    }
}

void InAirKeyboard::perform(const Button& button) {
    if (!button.action) {
        kb->press(button.text);
        return;
    }
    find_action(button.action->name)->perform(*this, *kb, button.action->args);
}

void InAirKeyboard::press_special_key(const std::string& key) { kb->press(kb->special_key(key)); }

void InAirKeyboard::open_link(const std::string& link) {
    // open_url refuses anything but http and https links with a line of its own. A launch that
    // fails may be known only after the frame, on another thread: one write keeps the line whole.
    platform::os().open_url(link,
                            [link] { std::cout << "Could not open the link " + link + "\n" << std::flush; });
}

void InAirKeyboard::speech_to_text() {
    if (ask_qola_is_running_) {
        qola->stop_transcribe();
        ask_qola_is_running_ = false;
        return;
    }
    try {
        qola->start_transcribe();
    } catch (const Error& e) {
        std::cout << e.what() << std::endl;
        return;
    }
    ask_qola_is_running_ = true;
}

}  // namespace zv
