/*
 * Counts exercise repetitions and drives the configured action from them. Each activated state has
 * a record tied to its gesture slot, and update takes the records through counting, repeated
 * "held" calls and release, in that order. For "key_down" the last release opens a hold phase, in
 * which the key stays down until the release interval runs out or a new repetition takes over. All
 * timing goes through the one injected clock.
 */
#include "scripts/gesture_events/exercise_event.h"

#include "scripts/gesture_events/body_event_settings.h"

namespace zv {

namespace {

const char* const kType = "ExerciseEvent";

std::string exercise_path(const std::string& mode, const std::string& exercise_name) {
    return "body_gestures/exercises/" + mode + "/" + exercise_name;
}

// The gestures of the exercise's activated states, in the order of its "states" object.
std::vector<std::string> activated_state_gestures(const std::string& path) {
    const std::string states_path = path + "/states";
    std::vector<std::string> out;
    for (const auto& [state, record] : events::setting(states_path).as_dict())
        if (events::member(record, "activated", kType, states_path + "/" + state.str()).truthy())
            out.push_back(state.str() + "_state");
    return out;
}

NameSet as_name_set(const std::vector<std::string>& names) { return NameSet(names.begin(), names.end()); }

}  // namespace

// The gestures must be known before the base class is built, hence the delegation. Name and mode
// are copied, not moved, because the last argument reads them too and arguments have no fixed
// order of evaluation.
ExerciseEvent::ExerciseEvent(std::string exercise_name, std::string mode, events::MonotonicClock clock)
    : ExerciseEvent(exercise_name, mode, std::move(clock),
                    activated_state_gestures(exercise_path(mode, exercise_name))) {}

ExerciseEvent::ExerciseEvent(std::string exercise_name, std::string mode, events::MonotonicClock clock,
                             const std::vector<std::string>& gestures)
    : SimpleGestureEvent(as_name_set(gestures),
                         {"set_exercise_display", "triggered", "held", "released", "clear"}, {"body"}),
      _clock(std::move(clock)),
      _exercise_name(std::move(exercise_name)),
      _mode(std::move(mode)) {
    const ArgKinds key = arg::Text | arg::None;
    _trigger_specs = {no_arg_trigger("set_exercise_display", true),
                      trigger_with("triggered", {arg::Text, arg::Bool, arg::Text, arg::Number, key}, true),
                      trigger_with("held", {arg::Text, key}, true),
                      trigger_with("released", {arg::Text, key}, true),
                      no_arg_trigger("clear", true)};

    // These two are bound so that they can be read again later; the action, key and count below
    // are plain copies made once.
    _bind_setting(_exercise_release_interval, events::exercise_release_interval);
    _bind_setting(_hold_key_down_interval, events::hold_key_down_interval);
    const std::string path = exercise_path(_mode, _exercise_name);
    const Value exercise = events::setting(path);
    _action_type = events::member(exercise, "action", kType, path).as_text();
    _key = events::action_key(_action_type, events::member(exercise, "key", kType, path), kType, path + "/key");
    const Value& count = events::member(exercise, "count_to_activate", kType, path);
    // The count is a divisor: anything but a positive whole number has no meaning.
    if (!count.is_int() || count.as_int() < 1)
        throw ValueError({"count_to_activate of the exercise '" + _exercise_name +
                              "' must be a whole number of at least 1, not " + count.repr(),
                          events::setting_place(kType, path + "/count_to_activate")});
    _count_to_activate = count.as_int();

    auto& slots = _gestures["body"];
    for (const auto& name : gestures) slots[name] = nullptr;
    const double now = _clock();
    // Each record points at its slot in _gestures and sees changes there directly, so these
    // entries must not be removed or replaced while the event lives.
    for (const auto& name : gestures) _records.push_back(StateRecord{name, &slots[name], false, false, now});
    _event_released_time = now;
    _pressing_roles = {"body"};
}

const ParamTable& ExerciseEvent::params() {
    static const ParamTable table{{"exercise_name", kw::Text, std::nullopt}, {"mode", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr ExerciseEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<ExerciseEvent>(args.get("exercise_name").as_text(), args.get("mode").as_text());
}

void ExerciseEvent::set_up() {
    events::set_body_mode(_mode);
    _call("set_exercise_display");
}

void ExerciseEvent::_call_with_action(const std::string& trigger) {
    _call(trigger, {_action_type, events::text_or_none(_key)});
}

void ExerciseEvent::update() {
    // Runs before counting, so an expired hold phase sends "released" before a later repetition
    // can start; one already waiting keeps the phase open for the loop below.
    if (_held_before_release) _hold_exercise_after_release();
    for (auto& r : _records) {
        if (!r.state || r.activated) continue;
        // A repetition during the hold phase goes on holding the key: the phase ends without
        // letting it up, so exercising on keeps one key down.
        _held_before_release = false;
        // A resumed state is marked as activated without raising _repeats or sending "triggered".
        // All three conditions matter: the same state, a gesture present now, and a position that
        // reports a return.
        const bool resumed = r.gesture == _lost_in && *r.slot && events::last_position(*r.slot)->is_return();
        // Cleared by the first state that begins, resumed or not, so an old loss cannot swallow a
        // later repetition.
        _lost_in.clear();
        if (resumed) {
            r.activated = true;
            r.released_time = _clock();
        } else {
            _trigger_action(r);
        }
    }
    for (auto& r : _records) {
        // During the hold phase the repeats come from _hold_exercise_after_release, so sending
        // them here as well would double them.
        if (!r.activated || !*r.slot || _held_before_release) continue;
        if (_since(r) > _hold_key_down_interval) {
            _call_with_action("held");
            r.released_time = _clock();
        }
    }
    bool holding = false;  // a counted state still present keeps a "key_down" key down itself
    // Worked out before the next loop resets any record. If one state ends while another is still
    // present, the first is reset quietly and no hold phase starts.
    for (const auto& r : _records) holding = holding || (r.activated && *r.slot);
    for (auto& r : _records) {
        // A "key_down" release with no other state held starts the hold phase; the other
        // records wait for its end.
        if (!r.activated || *r.slot || _held_before_release) continue;
        if (_action_type == "key_down" && !holding) _held_before_release = true;
        // No "released" is sent here: for "key_down" it follows when the hold phase ends, and
        // other actions get none on this path.
        r.state = false;
        r.activated = false;
        r.released_time = _clock();
        _event_released_time = r.released_time;
    }
    _check_state();
}

void ExerciseEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    // Read before the base class handles the end of the gesture, so the answer does not depend on
    // what that does to the slot or the gesture.
    const bool lost = gesture->get_frames_stored() > 0 && gesture->get_last_position() &&
                      gesture->get_last_position()->get_sight() == Sight::lost;
    SimpleGestureEvent::notify_gesture_deactivated(gesture);
    if (lost) _lost_in = gesture->get_name();
}

void ExerciseEvent::_trigger_action(StateRecord& record) {
    // Tested before the increment, so the first repetition matches. With a count of 3, repetitions
    // 1, 4 and 7 match, and the number sent is the one after the increment.
    const bool matching = _repeats % _count_to_activate == 0;
    record.activated = true;
    ++_repeats;
    record.released_time = _clock();
    _call("triggered", {_exercise_name, matching, _action_type, _repeats, events::text_or_none(_key)});
}

void ExerciseEvent::_hold_exercise_after_release() {
    if (_clock() - _event_released_time < _exercise_release_interval) {
        bool due = false;
        // One overdue record is enough for a "held", and then all timers restart together, so
        // several records still give one call per interval.
        for (const auto& r : _records) due = due || _since(r) > _hold_key_down_interval;
        if (!due) return;
        _call_with_action("held");
        const double now = _clock();
        for (auto& r : _records) r.released_time = now;
        return;
    }
    // A repetition seen meanwhile is counted next, the key still down.
    for (const auto& r : _records)
        if (r.state && !r.activated) return;
    _release_action();
    _check_state();
}

void ExerciseEvent::_release_action() {
    _call_with_action("released");
    _event_released_time = _clock();
    _held_before_release = false;
}

// Sends the releases still owed, first for the hold phase and then for each activated record, and
// "clear" last. A record's flag is lowered before its call, so that release is not owed twice even
// if the handler throws.
void ExerciseEvent::force_deactivate() {
    ReleaseSteps steps;
    if (_held_before_release) steps.run([&] { _release_action(); });
    for (auto& r : _records) {
        if (!r.activated) continue;
        r.activated = false;
        steps.run([&] { _call_with_action("released"); });
        r.released_time = _clock();
    }
    steps.run([&] { _call("clear"); });
    steps.finish();
}

// Raises a record's `state` but does not lower it; update does that on release. A state noted here
// is therefore still counted if its slot has emptied by the next update.
void ExerciseEvent::_check_state() {
    _state = _held_before_release;
    for (auto& r : _records) {
        if (*r.slot || r.activated) {
            r.state = true;
            _state = true;
        }
    }
}

}  // namespace zv
