/*
 * Turns one hand gesture into a press and a matching release. _check_state decides whether the
 * event is active, then update compares the gesture's slot with _click_held and sends whatever is
 * due. The exclusive variant adds a slot for the other hand and a waiting stage before the press,
 * and reuses the same press and release steps.
 */
#include "scripts/gesture_events/click_press_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

namespace {
NameSet with_hand(NameSet roles) {
    roles.insert("hand");
    return roles;
}
NameSet names_of(const Value& v) {
    NameSet out;
    if (v.is_set())
        for (const auto& item : v.as_set()) out.insert(item.as_text());
    else
        for (const auto& item : v.items()) out.insert(item.as_text());
    return out;
}
}  // namespace

ClickPressEvent::ClickPressEvent(const std::string& gesture_type, const NameSet& additional_bodypart_types)
    : SimpleGestureEvent({gesture_type}, {"click", "press", "release"}, with_hand(additional_bodypart_types)),
      _gesture_type(gesture_type) {
    _gestures = {{"hand", {{gesture_type, nullptr}}}};
    _trigger_specs = {no_arg_trigger("click", false), no_arg_trigger("press", false),
                      no_arg_trigger("release", false)};
    _pressing_roles = {"hand"};
}

const ParamTable& ClickPressEvent::params() {
    static const ParamTable table{{"gesture_type", kw::Text, std::nullopt},
                                  {"additional_bodypart_types", kw::Collection, Value::set()}};
    return table;
}

SimpleGestureEventPtr ClickPressEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<ClickPressEvent>(args.get("gesture_type").as_text(),
                                             names_of(args.get("additional_bodypart_types")));
}

// A held click keeps the state true after the slot empties, until _release lowers both.
void ClickPressEvent::_check_state() { _state = _slot("hand", _gesture_type) != nullptr || _click_held; }

// Both tests can pass in one call: if the slot has emptied since _check_state set the state, the
// press is sent and its release follows at once.
void ClickPressEvent::update() {
    if (_state && !_click_held) _press();
    if (_click_held && !_slot("hand", _gesture_type)) _release();
}

void ClickPressEvent::_press() {
    // Set before the call, so a press whose handler throws still counts as held and can be
    // released.
    _click_held = true;
    // "click" takes precedence: with both bound, "press" is not called.
    if (is_bound("click"))
        _call("click");
    else
        _call("press");
}

void ClickPressEvent::_release() {
    _click_held = false;
    _state = false;
    _call("release");
}

void ClickPressEvent::force_deactivate() {
    if (_click_held) _call("release");
}

SingleHandExclusiveClickPressEvent::SingleHandExclusiveClickPressEvent(const std::string& gesture_type)
    : ClickPressEvent(gesture_type, {"off_hand"}) {
    _gestures["off_hand"] = {{gesture_type, nullptr}};
    _bind_setting(_frames_for_press, events::number_at("events/click_press/frames_for_press"));
}

const ParamTable& SingleHandExclusiveClickPressEvent::params() {
    static const ParamTable table{{"gesture_type", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr SingleHandExclusiveClickPressEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<SingleHandExclusiveClickPressEvent>(args.get("gesture_type").as_text());
}

// Waiting counts as active too, so a gesture that ends before its press still reaches update and
// can click.
void SingleHandExclusiveClickPressEvent::_check_state() {
    _state = _slot("hand", _gesture_type) != nullptr || _click_held || _waiting;
}

void SingleHandExclusiveClickPressEvent::update() {
    GesturePtr gesture = _slot("hand", _gesture_type);
    if (_slot("off_hand", _gesture_type)) {
        // Both hands show it: this hand's gesture presses nothing, now or once the other lets
        // go, and a press it made goes up.
        if (gesture) _withhold(gesture);
        gesture = nullptr;
        _waiting = false;
    }
    // With _frames_for_press at 3, frames seen 1 and 2 wait and the third presses. If the gesture
    // ends after the second, the slot is empty but _waiting is true, so the press goes out here
    // and the release below.
    if (!_click_held) {
        // Only frames in which the hand is seen count, and only such a frame presses.
        if (gesture && (static_cast<double>(gesture->get_frames_seen()) < _frames_for_press ||
                        !events::last_position(gesture)->is_seen())) {
            _waiting = true;
            return;
        }
        // Also reached when the other hand has just cancelled the wait; nothing was pressed, so
        // the event goes idle without a call.
        if (!gesture && !_waiting) {
            _state = false;
            return;
        }
        _waiting = false;
        _press();
    }
    // An empty `gesture` means either that this hand let go or that the other hand joined in; both
    // end the press.
    if (!gesture) _release();
}

}  // namespace zv
