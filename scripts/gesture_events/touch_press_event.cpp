/*
 * Turns a gesture of the dominant hand into click, repeated press and release calls, with the
 * other hand supplying an optional second point. The slots say which hands show the gesture now;
 * `_click_held` remembers that a click was sent and still needs its release.
 */
#include "scripts/gesture_events/touch_press_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

TouchPressEvent::TouchPressEvent(const std::string& gesture_type)
    : SimpleGestureEvent({gesture_type}, {"click", "press", "release"}, {"dom_hand", "off_hand"}),
      _gesture_type(gesture_type) {
    for (const auto& role : _bodypart_types) {
        _gestures[role] = {{gesture_type, nullptr}};
        _click_held[role] = false;
    }
    _trigger_specs = {no_arg_trigger("click", false), trigger_with("press", {arg::None | arg::Point}, false),
                      no_arg_trigger("release", false)};
    // Only the dominant hand presses, so an off-hand gesture held across a mode switch still
    // enters its slot.
    _pressing_roles = {"dom_hand"};
}

const ParamTable& TouchPressEvent::params() {
    static const ParamTable table{{"gesture_type", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr TouchPressEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<TouchPressEvent>(args.get("gesture_type").as_text());
}

// The held flag keeps the state true after the slot empties, so that `update` can still send the
// release.
void TouchPressEvent::_check_state() {
    _state = _slot("dom_hand", _gesture_type) != nullptr || _click_held["dom_hand"];
}

// The first frame calls click and then press, later frames call press alone, and the frame after
// the gesture ends calls release without a press.
void TouchPressEvent::update() {
    if (_state && !_click_held["dom_hand"]) {
        _click_held["dom_hand"] = true;
        _call("click");
    }
    if (!_click_held["dom_hand"]) return;
    if (!_slot("dom_hand", _gesture_type)) {
        _click_held["dom_hand"] = false;
        _state = false;
        _call("release");
        return;
    }
    const GesturePtr& off = _slot("off_hand", _gesture_type);
    if (!off) {
        _call("press", {nullptr});
        return;
    }
    const Coords& tip = events::landmark(*events::last_position(off), "index_tip");
    _call("press", {TriggerPoint{tip.at(0), tip.at(1)}});
}

void TouchPressEvent::force_deactivate() {
    if (_click_held["dom_hand"]) _call("release");
}

}  // namespace zv
