/*
 * Runs the walking engine with gamepad keys under one of three policies: walking presses a single
 * current key, which starts as the up pad's, or the keys of all pads touched at the moment, or the
 * key set for the up pad, which then has no trigger of its own. The shared constructor builds the
 * records, and _set_extremity_keys then gives each extremity its key and its part as pad or
 * button. Unlike the base event, it hands walking and held keys to the handlers as lists.
 */
#include "scripts/gesture_events/gamepad_mode_event.h"

#include "scripts/gesture_events/body_event_settings.h"

namespace zv {

namespace {

const char* const kUpPad = "up_walking_extremity";
const std::string kKeysPath = "events/gamepad_mode_keys";
const std::string kWalkingMapPath = kKeysPath + "/walking_extremities";
const std::string kButtonMapPath = kKeysPath + "/button_extremities";

// Gives twelve gestures, or eleven under up_pad, where the up extremity has no record. The walking
// states come first here, so _check_triggered has to put off reporting them itself.
std::vector<std::string> mode_gestures(GamepadWalkingKeys keys) {
    std::vector<std::string> out;
    for (const char* g : {"walking_left_state", "walking_right_state", "left_walking_extremity",
                          "right_walking_extremity", "up_walking_extremity", "down_walking_extremity",
                          "down_button_extremity", "right_button_extremity", "up_button_extremity",
                          "left_button_extremity", "start_key_extremity", "quit_key_extremity"})
        if (keys != GamepadWalkingKeys::up_pad || g != std::string(kUpPad)) out.emplace_back(g);
    return out;
}

// The trigger circles the preview shows, in the order they are handed over.
std::vector<std::string> circle_names(GamepadWalkingKeys keys) {
    std::vector<std::string> out;
    for (const char* c : {"left_walking", "right_walking", "up_walking", "down_walking", "down_button",
                          "right_button", "left_button", "up_button", "start_key", "quit_key"})
        if (keys != GamepadWalkingKeys::up_pad || c != std::string("up_walking")) out.emplace_back(c);
    return out;
}

}  // namespace

GamepadModeEvent::GamepadModeEvent(GamepadWalkingKeys walking_keys, events::MonotonicClock clock)
    : ExtremityWalkingEvent(Engine{}, mode_gestures(walking_keys), default_trigger_types(), std::move(clock)),
      _policy(walking_keys) {
    // Buttons pass their key along with name and count, pads do not, so both extremity triggers
    // accept two shapes.
    const CallShape with_key{{arg::Text, arg::Number, arg::Text}}, without_key{{arg::Text, arg::Number}};
    _trigger_specs = {trigger_with("set_displays", {arg::TextList}, true),
                      trigger_with("walking_triggered", {arg::Number, arg::TextList}, true),
                      TriggerSpec{"extremity_triggered", {with_key, without_key}, true},
                      trigger_with("held", {arg::TextList}, true),
                      trigger_with("walking_released", {arg::TextList}, true),
                      TriggerSpec{"extremity_released", {with_key, without_key}, true},
                      no_arg_trigger("clear", true)};
    // Relies on _policy being initialised already, both for its branches and for the type name in
    // its error messages.
    _set_extremity_keys();
    // Has to follow _set_extremity_keys, which may replace the key read by the shared constructor.
    _first_key = _current_key;
}

const ParamTable& GamepadModeEvent::params() {
    static const ParamTable none;
    return none;
}

std::string GamepadModeEvent::type_name() const {
    switch (_policy) {
        case GamepadWalkingKeys::last_touched_pad: return "GamepadMode1Event";
        case GamepadWalkingKeys::touched_pads: return "GamepadMode2Event";
        case GamepadWalkingKeys::up_pad: return "GamepadMode3Event";
    }
    return "GamepadModeEvent";
}

// Reads both key maps and fails at construction if a name is unknown, an extremity has no key, or,
// outside up_pad, a name is both pad and button.
void GamepadModeEvent::_set_extremity_keys() {
    const std::string type = type_name();
    const Value walking_map = events::setting(kWalkingMapPath);
    const Value button_map = events::setting(kButtonMapPath);
    // Every key is a scan-code name and every extremity of the mode has one, so that no frame
    // meets a key it cannot press.
    auto take = [&](const Value& name, const Value& key, const std::string& path) -> Record& {
        // Walking states are passed over, so a map that names one ends in the KeyError below, as
        // does any name without a record in this mode.
        for (auto& r : _records) {
            if (r.walking || r.gesture != name.str()) continue;
            r.key = events::scan_code_key(key, type, path + "/" + name.str());
            return r;
        }
        throw KeyError({name.repr(), events::setting_place(type, path)});
    };

    if (_policy == GamepadWalkingKeys::up_pad) {
        // The up trigger's key is what walking presses; every other trigger is a button, and
        // the walking map's key wins for a name that both maps give.
        const std::string up_path = kWalkingMapPath + "/" + kUpPad;
        _current_key = events::scan_code_key(events::member(walking_map, kUpPad, type, kWalkingMapPath), type, up_path);
        // The walking map comes second because `take` overwrites the key, and that is what lets it
        // win.
        for (const auto* map : {&button_map, &walking_map}) {
            const std::string& path = map == &button_map ? kButtonMapPath : kWalkingMapPath;
            for (const auto& [name, key] : map->as_dict())
                if (name.str() != kUpPad) take(name, key, path).button = true;
        }
    } else {
        // Pads are marked before the buttons are read; the clash test below depends on it. The
        // map's order becomes the order of _pads, and so of the keys _walking_keys lists.
        for (const auto& [name, key] : walking_map.as_dict()) {
            Record& pad = take(name, key, kWalkingMapPath);
            pad.pad = true;
            _pads.push_back(&pad);
        }
        for (const auto& [name, key] : button_map.as_dict()) {
            Record& button = take(name, key, kButtonMapPath);
            if (button.pad)
                throw ValueError({name.repr() + " is both a walking-pad trigger and a button",
                                  events::setting_place(type, kKeysPath)});
            button.button = true;
        }
    }
    // Finds extremities that neither map names. Later code dereferences the key of any extremity
    // without testing it, so none may be left empty.
    for (const auto& r : _records)
        if (!r.walking && !r.key) throw KeyError({Value(r.gesture).repr(), events::setting_place(type, kKeysPath)});
    // Until a pad is chosen, walking presses the up pad's key. Its record exists, as only up_pad
    // leaves it out.
    if (_policy == GamepadWalkingKeys::last_touched_pad) _current_key = *_record(kUpPad).key;
}

void GamepadModeEvent::set_up() {
    events::set_body_mode("no_equipment");
    _call("set_displays", {circle_names(_policy)});
}

void GamepadModeEvent::_check_triggered() {
    // However many walking states start in one update, walking is reported once, after the
    // extremities, so a key chosen in this update applies to it.
    bool walking_started = false;
    // If both legs start for the first time in one update, there is one walking_triggered call
    // with a total of 2, where the base event would make two calls, with 1 and then 2.
    for (auto& r : _records) {
        if (!r.state || r.activated) continue;
        r.activated = true;
        if (r.walking) {
            // A step during the hold phase goes on with the walk, the keys still down.
            _held_before_release = false;
            walking_started = true;
            ++r.repeats;
        } else {
            _touch_started(r);
            if (r.button)
                _call("extremity_triggered", {r.trigger, r.repeats, *r.key});
            else
                _call("extremity_triggered", {r.trigger, r.repeats});
        }
        r.released_time = _clock();
    }
    if (walking_started) _call_walking_triggered();
}

// Under touched_pads the list follows the touches of the moment: with the left and up pads touched
// it holds both their keys, with none touched it is empty, and the call is still made.
TriggerArg GamepadModeEvent::_walking_keys() const {
    if (_policy != GamepadWalkingKeys::touched_pads) return std::vector<std::string>{_current_key};
    std::vector<std::string> keys;
    for (const Record* pad : _pads)
        if (pad->activated) keys.push_back(*pad->key);
    return keys;
}

// _walking_keys would not do for touched_pads: a pad let go in the middle of a walk is no longer
// activated, so its key would be missing from the release.
TriggerArg GamepadModeEvent::_released_keys() const {
    if (_policy != GamepadWalkingKeys::touched_pads) return std::vector<std::string>{_current_key};
    // Every extremity's key, touched or not: the walk may have pressed any pad's key.
    std::vector<std::string> keys;
    for (const auto& r : _records)
        if (!r.walking) keys.push_back(*r.key);
    return keys;
}

}  // namespace zv
