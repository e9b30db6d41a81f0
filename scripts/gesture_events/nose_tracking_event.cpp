/*
 * Sends an absolute pointer position that follows the nose with some slack. The last point sent is
 * the only state between frames: update drags it towards the nose, and losing the face clears it.
 */
#include "scripts/gesture_events/nose_tracking_event.h"

#include <algorithm>

#include "scripts/gesture_events/event_support.h"

namespace zv {

namespace {
constexpr const char* kNosePosition = "nose_position_gesture";
constexpr const char* kDeadZone = "events/nose_tracking/dead_zone";

// `held` moved only as far as it takes to be within `zone` of `value`.
double trail(double held, double value, double zone) { return std::clamp(held, value - zone, value + zone); }
}  // namespace

NoseTrackingEvent::NoseTrackingEvent() : SimpleGestureEvent({kNosePosition}, {"move", "level_change"}, {"head"}) {
    _gestures = {{"head", {{kNosePosition, nullptr}}}};
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true), no_arg_trigger("level_change", true)};
    _bind_setting(_dead_zone, [](const Settings& settings) {
        const double dead_zone = settings.number(kDeadZone);
        // A negative zone would give std::clamp a lower bound above its upper one, which is
        // undefined; the negated test refuses NaN as well.
        if (!(dead_zone >= 0)) throw ValueError({kDeadZone, " must be 0 or more, not ", settings.get(kDeadZone).repr()});
        return dead_zone;
    });
}

const ParamTable& NoseTrackingEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr NoseTrackingEvent::from_args(const KeywordArgs&) {
    return std::make_shared<NoseTrackingEvent>();
}

void NoseTrackingEvent::_check_state() { _state = _slot("head", kNosePosition) != nullptr; }

void NoseTrackingEvent::update() {
    const Coords& nose = events::gesture_landmark(_slot("head", kNosePosition), "nose_point");
    // Each axis trails separately. With 0.50 sent and a zone of 0.02, a nose at 0.515 leaves it at
    // 0.50, and one at 0.53 pulls it to 0.51.
    if (_sent)
        _sent = TriggerPoint{trail(_sent->x, nose.at(0), _dead_zone), trail(_sent->y, nose.at(1), _dead_zone)};
    else
        _sent = TriggerPoint{nose.at(0), nose.at(1)};
    _call("move", {_sent->x, _sent->y});
}

void NoseTrackingEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    SimpleGestureEvent::notify_gesture_deactivated(gesture);
    // Tested after the base handler has run, so the point is kept if the slot is still filled.
    // Once cleared, the next update sends the nose point exactly.
    if (!_slot("head", kNosePosition)) _sent.reset();
}

void NoseTrackingEvent::force_deactivate() { _call("level_change"); }

}  // namespace zv
