/*
 * Sends a signed speed taken from the nose point's offset on one axis while either of two head
 * gestures is held. NoseSpeedEvent holds the whole mechanism, and a derived event supplies only
 * the names, the axis and the two setting readers. On each update one gesture is chosen, tested
 * for enough frames and a visible face, and then measured.
 */
#include "scripts/gesture_events/nose_scroll_event.h"

#include <cmath>

#include "scripts/gesture_events/event_support.h"

namespace zv {

NoseSpeedEvent::NoseSpeedEvent(std::string preferred, std::string other, std::string trigger, size_t axis,
                               Reader n_frames_for_switch, Reader factor)
    : SimpleGestureEvent({preferred, other}, {trigger}, {"head"}),
      _preferred(std::move(preferred)),
      _other(std::move(other)),
      _trigger(std::move(trigger)),
      _axis(axis) {
    _bind_setting(_n_frames_for_switch, std::move(n_frames_for_switch));
    _bind_setting(_factor, std::move(factor));
    // The members are used because the parameters were moved from in the initialiser list; the
    // base, built first, had already copied them.
    _gestures = {{"head", {{_preferred, nullptr}, {_other, nullptr}}}};
    _trigger_specs = {trigger_with(_trigger, {arg::Number}, true)};
}

void NoseSpeedEvent::_check_state() {
    _state = _slot("head", _preferred) != nullptr || _slot("head", _other) != nullptr;
}

const std::string& NoseSpeedEvent::_get_active_gesture() const {
    // Gives _other even when neither is held, so update may only run while _state is true. A
    // preferred gesture still short of its frames is not replaced by the other: nothing is sent.
    return _slot("head", _preferred) ? _preferred : _other;
}

void NoseSpeedEvent::update() {
    const GesturePtr& gesture = _slot("head", _get_active_gesture());
    // A face held over a moment's loss scrolls nothing.
    if (static_cast<double>(gesture->get_frames_seen()) < _n_frames_for_switch ||
        !events::last_position(gesture)->is_seen())
        return;
    // Measured from the middle of the frame, not from the nose box.
    const double speed = (events::gesture_landmark(gesture, "nose_point").at(_axis) - 0.5) * _factor;
    // The limit applies after the factor: with factor 2, a nose at 0.52 gives 0.04 and is dropped,
    // one at 0.7 gives 0.4 and is sent.
    if (std::abs(speed) < 0.05) return;
    _call(_trigger, {speed});
}

NoseScrollEvent::NoseScrollEvent()
    : NoseSpeedEvent("nose_scroll_up_gesture", "nose_scroll_down_gesture", "scroll", 1,
                     events::number_at("events/nose_scroll/frames_for_switch"),
                     events::number_at("events/nose_scroll/change_direction")) {}

const ParamTable& NoseScrollEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr NoseScrollEvent::from_args(const KeywordArgs&) { return std::make_shared<NoseScrollEvent>(); }

}  // namespace zv
