/*
 * Compares the gesture slots with a desired combination and fires "active" when a count of seen
 * frames reaches the configured number. _check_state decides whether the combination holds at this
 * moment, while update keeps the count and the time of the last update, from which it tells a
 * short break from a new hold. The slots created in the constructor are shared by both, so the
 * desired states and _gestures must cover the same roles and names.
 */
#include "scripts/gesture_events/gestures_active_event.h"

#include <algorithm>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/event_support.h"

namespace zv {

namespace {

NameSet gesture_names(const GesturesActiveEvent::DesiredStates& states) {
    NameSet out;
    for (const auto& [role, gestures] : states)
        for (const auto& [name, wanted] : gestures) out.insert(name);
    return out;
}

NameSet roles(const GesturesActiveEvent::DesiredStates& states) {
    NameSet out;
    for (const auto& [role, gestures] : states) out.insert(role);
    return out;
}

}  // namespace

GesturesActiveEvent::GesturesActiveEvent(const DesiredStates& desired_gesture_states, double frames_nr)
    : SimpleGestureEvent(gesture_names(desired_gesture_states), {"active"}, roles(desired_gesture_states)),
      _desired_gesture_states(desired_gesture_states),
      _n_frames_for_switch(frames_nr) {
    bool any_wanted = false;
    for (const auto& [role, gestures] : _desired_gesture_states) {
        // Gestures that must be inactive get a slot too: _check_state can only notice one of them
        // starting if there is a slot for it to fill.
        auto& slots = _gestures[role];
        for (const auto& [name, wanted] : gestures) {
            slots[name] = nullptr;
            any_wanted = any_wanted || wanted;
        }
    }
    // With nothing that must be active there is no held count to wait for.
    if (!any_wanted)
        throw RuntimeError("GesturesActiveEvent: desired_gesture_states names no gesture that must be active");
    _trigger_specs = {no_arg_trigger("active", true)};
}

const ParamTable& GesturesActiveEvent::params() {
    // No default here, so the combination must be given; frames_nr falls back to 1.
    static const ParamTable table{{"desired_gesture_states", kw::Dict, std::nullopt},
                                  {"frames_nr", kw::Number, Value(1)}};
    return table;
}

SimpleGestureEventPtr GesturesActiveEvent::from_args(const KeywordArgs& args) {
    DesiredStates states;
    for (const auto& [role, gestures] : args.get("desired_gesture_states").as_dict()) {
        // Checked before as_text and as_dict below, so a malformed combination is reported in this
        // event's own words.
        if (!role.is_text() || !gestures.is_dict())
            throw TypeError("GesturesActiveEvent: desired_gesture_states maps roles to {gesture name: state}");
        std::vector<std::pair<std::string, bool>> wanted;
        for (const auto& [name, state] : gestures.as_dict()) {
            if (!name.is_text() || !state.is_bool())
                throw TypeError("GesturesActiveEvent: the desired state of a gesture is true or false");
            wanted.emplace_back(name.as_text(), state.as_bool());
        }
        states.emplace_back(role.as_text(), std::move(wanted));
    }
    return std::make_shared<GesturesActiveEvent>(states, args.get("frames_nr").as_float());
}

void GesturesActiveEvent::_check_state() {
    for (const auto& [role, gestures] : _desired_gesture_states) {
        for (const auto& [name, wanted] : gestures) {
            // A filled slot means active, so either kind of mismatch ends the check: a wanted
            // gesture that is missing or an unwanted one that is present.
            if ((_slot(role, name) != nullptr) != wanted) {
                _state = false;
                return;
            }
        }
    }
    _state = true;
}

// The gesture that joined last sets the count: with gestures seen for 7 and 2 frames the result is
// 2.
int64_t GesturesActiveEvent::_get_frames_held() const {
    std::optional<int64_t> least;
    for (const auto& [role, slots] : _gestures)
        for (const auto& [name, gesture] : slots)
            if (gesture) least = std::min(least.value_or(gesture->get_frames_seen()), gesture->get_frames_seen());
    return least.value_or(0);
}

void GesturesActiveEvent::update() {
    const double now = events::monotonic_seconds();
    bool seen = true;
    double moment = 0;
    for (const auto& [role, slots] : _gestures)
        for (const auto& [name, gesture] : slots)
            if (gesture) {
                seen = seen && events::last_position(gesture)->is_seen();
                // With several gestures held, the longest dropout time among them decides how long
                // a break may last.
                moment = std::max(moment, gesture->get_tracker().get_dropout_time());
            }
    // The first update, or one after a gap longer than the moment, takes the count afresh from the
    // gestures; a gap of exactly the moment still continues the old hold. Otherwise a seen frame
    // adds one and an unseen frame leaves the count alone.
    if (!_last_update || now - *_last_update > moment)
        _frames_held = _get_frames_held();
    else if (seen)
        ++_frames_held;
    _last_update = now;
    // Equality makes it fire once: with frames_nr 3, a count going 2, 3, 4 fires at 3 only.
    // Testing seen again matters because an unseen frame leaves the count standing at 3, which
    // would fire a second time.
    if (seen && static_cast<double>(_frames_held) == _n_frames_for_switch) _call("active");
}

}  // namespace zv
