#include "scripts/gesture_events/nose_tracking_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

namespace {
constexpr const char* kNosePosition = "nose_position_gesture";
}  // namespace

NoseTrackingEvent::NoseTrackingEvent() : SimpleGestureEvent({kNosePosition}, {"move", "level_change"}, {"head"}) {
    _gestures = {{"head", {{kNosePosition, nullptr}}}};
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true), no_arg_trigger("level_change", true)};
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
    _call("move", {nose.at(0), nose.at(1)});
}

void NoseTrackingEvent::force_deactivate() { _call("level_change"); }

}  // namespace zv
