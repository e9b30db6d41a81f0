/*
 * Turns the body's two walking states and its extremity touches into handler calls that press,
 * repeat and let up a walking key. Each gesture has a record pointing at its slot. A start passes
 * through two flags: _check_state sets `state` when the slot is filled, _check_triggered answers
 * with `activated`, and _check_released takes both back. When no leg is up any more,
 * _check_released opens a hold phase, which _hold_walking_after_release keeps going and ends.
 * Touches run alongside and may change the key through _select_walking_key.
 */
#include "scripts/gesture_events/extremity_walking_event.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "scripts/gesture_events/body_event_settings.h"

namespace zv {

namespace {

const char* const kType = "ExtremityWalkingEvent";
const char* const kLeft = "walking_left_state";
const char* const kRight = "walking_right_state";
const std::string kExtremitySuffix = "_extremity";
const char* const kWalkingKeysPath = "events/extremity_walking";

bool is_walking_state(const std::string& gesture) { return gesture == kLeft || gesture == kRight; }

// Runs while the arguments of the delegating constructor are evaluated, so a bad list throws
// before a record exists. With both walking states guaranteed, the lookups that fill _left and
// _right cannot miss.
const std::vector<std::string>& checked_gestures(const std::vector<std::string>& gestures) {
    const auto& allowed = ExtremityWalkingEvent::default_gesture_types();
    for (const auto& g : gestures)
        if (std::find(allowed.begin(), allowed.end(), g) == allowed.end())
            throw ValueError({std::string(kType) + ": '" + g + "' in gesture_types is not one of its gestures"});
    for (const char* walking : {kLeft, kRight})
        if (std::find(gestures.begin(), gestures.end(), walking) == gestures.end())
            throw ValueError({std::string(kType) + ": gesture_types must hold '" + walking +
                              "': steps and the hold phase read both walking states"});
    return gestures;
}

// The sets are compared whole, so a missing name is refused as well as an extra one.
const NameSet& checked_triggers(const NameSet& triggers) {
    if (triggers != ExtremityWalkingEvent::default_trigger_types())
        throw ValueError({std::string(kType) + ": event_trigger_types must be the seven triggers it calls"});
    return triggers;
}

// Keeps the first of equal texts, in the order given: a, b, a becomes a, b. The order counts
// because it becomes the order of the records, and a repeated gesture would otherwise get two
// records on one slot.
std::vector<std::string> texts_in_order(const Value& collection) {
    const Value::Items& items = collection.is_set() ? collection.as_set().items() : collection.items();
    std::vector<std::string> out;
    for (const auto& item : items)
        if (std::find(out.begin(), out.end(), item.as_text()) == out.end()) out.push_back(item.as_text());
    return out;
}

}  // namespace

const std::vector<std::string>& ExtremityWalkingEvent::default_gesture_types() {
    // The extremities come first, so that a key chosen in the frame a step starts applies to it.
    static const std::vector<std::string> names{"left_walking_extremity", "right_walking_extremity",
                                                "up_walking_extremity",   "down_walking_extremity",
                                                kLeft,                    kRight};
    return names;
}

const NameSet& ExtremityWalkingEvent::default_trigger_types() {
    static const NameSet names{"set_displays",    "walking_triggered",  "extremity_triggered", "held",
                               "walking_released", "extremity_released", "clear"};
    return names;
}

// Checks neither list and leaves _trigger_specs, _first_key and the records' keys to the calling
// constructor. The gestures must include both walking states, or _record throws. The key read here
// is still plain text, not yet checked as a scan-code name.
ExtremityWalkingEvent::ExtremityWalkingEvent(Engine, const std::vector<std::string>& gestures, NameSet triggers,
                                             events::MonotonicClock clock)
    : SimpleGestureEvent(NameSet(gestures.begin(), gestures.end()), std::move(triggers), {"body"}),
      _clock(std::move(clock)) {
    const Value walking_keys = events::setting(kWalkingKeysPath);
    _current_key = events::member(walking_keys, "up_key", kType, kWalkingKeysPath).as_text();
    _bind_setting(_exercise_release_interval, events::exercise_release_interval);
    _bind_setting(_hold_key_down_interval, events::hold_key_down_interval);
    _bind_setting(_direction_choice_time, events::direction_choice_time);

    auto& slots = _gestures["body"];
    const double now = _clock();
    // _left, _right and the gamepad's pad list point into this vector, so it must not grow past
    // this capacity later: a reallocation would leave them dangling.
    _records.reserve(gestures.size());  // records are held by address
    for (const auto& g : gestures) {
        Record r;
        r.gesture = r.trigger = g;
        // Keeping the slot's address lets _present see a gesture come and go without another
        // lookup.
        r.slot = &slots[g];
        r.walking = is_walking_state(g);
        // Cuts ten characters off the end: "left_walking_extremity" (22) becomes "left_walking"
        // (12). Only the length is tested, so an extremity's name has to end in the suffix.
        if (!r.walking && g.size() > kExtremitySuffix.size())
            r.trigger = g.substr(0, g.size() - kExtremitySuffix.size());
        r.released_time = now;
        _records.push_back(std::move(r));
    }
    _left = &_record(kLeft);
    _right = &_record(kRight);
    _event_released_time = now;
    // A touch or a step under way as the mode changes acts only once it is made anew.
    _pressing_roles = {"body"};
}

ExtremityWalkingEvent::ExtremityWalkingEvent(const std::vector<std::string>& gesture_types,
                                             const NameSet& event_trigger_types, events::MonotonicClock clock)
    : ExtremityWalkingEvent(Engine{}, checked_gestures(gesture_types), checked_triggers(event_trigger_types),
                            std::move(clock)) {
    // The argument kinds have to match the _call sites below: extremity calls pass the name and
    // then its count, while walking_triggered passes the step total and then the key.
    _trigger_specs = {no_arg_trigger("set_displays", true),
                      trigger_with("walking_triggered", {arg::Number, arg::Text}, true),
                      trigger_with("extremity_triggered", {arg::Text, arg::Number}, true),
                      trigger_with("held", {arg::Text}, true),
                      trigger_with("walking_released", {arg::Text}, true),
                      trigger_with("extremity_released", {arg::Text, arg::Number}, true),
                      no_arg_trigger("clear", true)};
    // Every key walking may hold is checked now, not when its extremity is first touched.
    const Value walking_keys = events::setting(kWalkingKeysPath);
    // Holds the checked key for each direction, so the records below can look theirs up by the
    // first word of their gesture.
    std::map<std::string, std::string> key_of_direction;
    for (const std::string direction : {"up", "down", "left", "right"}) {
        const std::string name = direction + "_key";
        key_of_direction[direction] =
            events::scan_code_key(events::member(walking_keys, name, kType, kWalkingKeysPath), kType,
                                  std::string(kWalkingKeysPath) + "/" + name);
    }
    // _first_key stays as it is from here on; it is what a new person goes back to, while
    // _current_key moves with the touches.
    _current_key = _first_key = key_of_direction["up"];
    // For "down_walking_extremity" the first underscore is at index 4, which gives "down" and so
    // the value of "down_key". The lookup cannot fail, since the gesture check lets through only
    // the four directions.
    for (auto& r : _records)
        if (!r.walking) r.key = key_of_direction.at(r.gesture.substr(0, r.gesture.find('_')));
}

// The defaults come from the same lists the constructor checks against, so an event made without
// arguments passes both checks.
const ParamTable& ExtremityWalkingEvent::params() {
    static const ParamTable table = [] {
        Value::Items gestures, triggers;
        for (const auto& g : default_gesture_types()) gestures.emplace_back(g);
        for (const auto& t : default_trigger_types()) triggers.emplace_back(t);
        return ParamTable{{"gesture_types", kw::Collection, Value::list(gestures)},
                          {"event_trigger_types", kw::Collection, Value::list(triggers)}};
    }();
    return table;
}

SimpleGestureEventPtr ExtremityWalkingEvent::from_args(const KeywordArgs& args) {
    const std::vector<std::string> triggers = texts_in_order(args.get("event_trigger_types"));
    return std::make_shared<ExtremityWalkingEvent>(texts_in_order(args.get("gesture_types")),
                                                   NameSet(triggers.begin(), triggers.end()));
}

// Throws instead of returning null, so a caller may take the result's address at once.
ExtremityWalkingEvent::Record& ExtremityWalkingEvent::_record(const std::string& gesture) {
    for (auto& r : _records)
        if (r.gesture == gesture) return r;
    throw KeyError({Value(gesture).repr()});
}

void ExtremityWalkingEvent::set_up() {
    events::set_body_mode("no_equipment");
    _call("set_displays");
}

// The order matters. Directions are chosen before starts are handled, so a key that falls due in
// this frame applies to a step starting in it. Releases come last because they end in
// _check_state, which marks the gestures that the next update will treat as started.
void ExtremityWalkingEvent::update() {
    _start_afresh_for_someone_new();
    if (_held_before_release) _hold_walking_after_release();
    _choose_directions();
    _check_triggered();
    _check_held();
    _check_released();
}

// The first record with a filled slot decides. While no gesture is present _person keeps its
// value, so the same person coming back after a gap keeps the chosen key. The first person ever
// seen changes nothing, as there is no one to compare with.
void ExtremityWalkingEvent::_start_afresh_for_someone_new() {
    for (const auto& r : _records) {
        if (!_present(r)) continue;
        const int64_t person = events::last_position(*r.slot)->get_person();
        if (_person && *_person != person) _select_walking_key(_first_key);
        _person = person;
        return;
    }
}

// Runs in each update of the hold phase. Until the release interval is over it repeats the key;
// after that it lets the key up, unless a step is waiting.
void ExtremityWalkingEvent::_hold_walking_after_release() {
    if (_clock() - _event_released_time < _exercise_release_interval) {
        // One old timestamp is enough. The hold action then stamps both legs, so the next repeat
        // is a full interval away instead of coming once per leg.
        if (_since(*_left) > _hold_key_down_interval || _since(*_right) > _hold_key_down_interval)
            _walking_hold_action();
        return;
    }
    // A step seen meanwhile goes on with the walk (`_check_triggered` handles it): no key up.
    if (_step_waiting(*_left) || _step_waiting(*_right)) return;
    _walking_release_action();
}

// The flag is set before the call, so if the handler raises, a later key change still lets the key
// up. The timestamps stay old in that case, and the hold is tried again.
void ExtremityWalkingEvent::_walking_hold_action() {
    _walking_key_pressed = true;
    _call("held", {_walking_keys()});
    const double now = _clock();
    _left->released_time = now;
    _right->released_time = now;
}

void ExtremityWalkingEvent::_walking_release_action() {
    _walking_key_pressed = false;
    _call("walking_released", {_released_keys()});
    // A handler that raised leaves the phase running: it tries to end again in the next frame.
    _event_released_time = _clock();
    _held_before_release = false;
    // _state was kept true by the phase, so it is worked out anew now that the phase is over.
    _check_state();
}

// The old key is let up before _current_key changes, because _released_keys reads _current_key.
// The new key is not pressed here; the next walking_triggered or walking held does that. Choosing
// the same key again returns early, so a walk is not interrupted.
void ExtremityWalkingEvent::_select_walking_key(const std::string& key) {
    if (key == _current_key) return;
    if (_walking_key_pressed) {
        _walking_key_pressed = false;
        _call("walking_released", {_released_keys()});
    }
    _current_key = key;
}

// The immediate check matters when the choice time is zero: the key is then chosen within the same
// update as the touch.
void ExtremityWalkingEvent::_touch_started(Record& record) {
    record.touched_time = _clock();
    record.chosen = false;
    if (_chooses_direction(record)) _choose_if_held(record);
}

// With a choice time of 0.5, a touch begun at 10.0 chooses nothing at 10.4 and chooses at 10.5.
// `chosen` limits this to once per touch; without it, a trigger still held from earlier would take
// the key back from one touched later. The record must have a key.
void ExtremityWalkingEvent::_choose_if_held(Record& record) {
    if (record.chosen || _clock() - record.touched_time < _direction_choice_time) return;
    record.chosen = true;
    _select_walking_key(*record.key);
}

// Frames without a sighting still count towards the time, since touched_time is not moved; the
// choice just waits for the next seen frame.
void ExtremityWalkingEvent::_choose_directions() {
    // Only a frame in which the body is seen chooses.
    for (auto& r : _records)
        if (_chooses_direction(r) && r.activated && _present(r) && events::last_position(*r.slot)->is_seen())
            _choose_if_held(r);
}

// Callers count the step first, so the total over both legs includes it.
void ExtremityWalkingEvent::_call_walking_triggered() {
    _walking_key_pressed = true;
    _call("walking_triggered", {_get_walking_repeats(), _walking_keys()});
}

// Handles each start once. `activated` is set before the handler is called, so one that raises is
// not called again for the same start.
void ExtremityWalkingEvent::_check_triggered() {
    for (auto& r : _records) {
        if (!r.state || r.activated) continue;
        r.activated = true;
        if (!r.walking) {
            _touch_started(r);
            std::cout << r.trigger << std::endl;
            // `repeats` counts finished touches, so the first touch reports 0 here and 1 on its
            // release.
            _call("extremity_triggered", {r.trigger, r.repeats});
        } else {
            // A step during the hold phase goes on with the walk: the phase ends, the key still
            // down, so a game sees one key held from the first step until the walk stops.
            _held_before_release = false;
            ++r.repeats;
            _call_walking_triggered();
        }
        // Restarts the timer, so the first held call comes more than a full interval after the
        // start.
        r.released_time = _clock();
    }
}

// Each record repeats on its own timer. Walking is left out during the hold phase, where
// _hold_walking_after_release does the repeating. A direction trigger that is no button calls
// nothing and only has its timer restarted.
void ExtremityWalkingEvent::_check_held() {
    for (auto& r : _records) {
        if (!r.activated || !_present(r) || _since(r) <= _hold_key_down_interval) continue;
        if (r.walking && !_held_before_release) {
            _walking_key_pressed = true;
            _call("held", {_walking_keys()});
        } else if (r.button) {
            _call("held", {std::vector<std::string>{*r.key}});
        }
        r.released_time = _clock();
    }
}

void ExtremityWalkingEvent::_check_released() {
    // Taken before the loop clears any flags, so the result does not depend on which leg's record
    // comes first.
    const bool stepping = (_left->activated && _present(*_left)) || (_right->activated && _present(*_right));
    for (auto& r : _records) {
        if (!r.activated || _present(r)) continue;
        if (!r.walking) {
            _extremity_release_action(r);
            continue;
        }
        // If both legs come down in one frame, the first record opens the phase and the second,
        // finding it open, is released silently in the same pass.
        if (!stepping && !_held_before_release) {
            // The walk stops: the hold phase begins, and this state stays activated until a
            // later frame; one that ends while the other leg is up, or during the phase, is
            // released silently.
            _held_before_release = true;
            _event_released_time = _clock();
            continue;
        }
        r.state = false;
        r.activated = false;
        r.released_time = _clock();
    }
    _check_state();
}

// The flags are cleared and the touch counted before the call, so a handler that raises does not
// get the same release twice. The key is passed only for a button.
void ExtremityWalkingEvent::_extremity_release_action(Record& record) {
    ++record.repeats;
    record.state = false;
    record.activated = false;
    record.released_time = _clock();
    if (record.button)
        _call("extremity_released", {record.trigger, record.repeats, *record.key});
    else
        _call("extremity_released", {record.trigger, record.repeats});
}

// Ends whatever is under way without waiting for the hold interval: first the walking key, then
// the open touches, and "clear" after the releases.
void ExtremityWalkingEvent::force_deactivate() {
    ReleaseSteps steps;
    if (_held_before_release || _left->activated || _right->activated)
        steps.run([&] { _walking_release_action(); });
    for (auto& r : _records) {
        if (!r.activated) continue;
        if (!r.walking) {
            steps.run([&] { _extremity_release_action(r); });
            continue;
        }
        r.activated = false;
        r.released_time = _clock();
    }
    // The release action resets this flag only once its handler has returned, so it is reset here
    // as well.
    _held_before_release = false;
    _event_released_time = _clock();
    steps.run([&] { _call("clear"); });
    steps.finish();
}

// Only ever sets a record's `state`; clearing it is left to the release code. A step seen for a
// single frame therefore still counts, even if its slot is empty again when _check_triggered runs.
void ExtremityWalkingEvent::_check_state() {
    _state = _held_before_release;
    for (auto& r : _records) {
        if (_present(r) || r.activated) {
            r.state = true;
            _state = true;
        }
    }
}

}  // namespace zv
