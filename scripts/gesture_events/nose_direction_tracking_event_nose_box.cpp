/*
 * Steers the pointer from a movable box and reports the nose point for drawing. The direction
 * gestures feed the shared nose_direction_step, while the nose position gesture alone decides
 * whether the event is active and supplies the point to draw. The centre, half side and factor are
 * bound settings, so update works from the members and reads no settings itself.
 */
#include "scripts/gesture_events/nose_direction_tracking_event_nose_box.h"

#include "scripts/gesture_events/event_support.h"
#include "scripts/gesture_events/nose_direction_tracking_event.h"

namespace zv {

namespace {
constexpr const char* kNosePosition = "nose_position_gesture";
constexpr const char* kCentreX = "events/nose_tracking/nose_box_centre_X";
constexpr const char* kCentreY = "events/nose_tracking/nose_box_centre_Y";

// The four directions alone would leave the event without a gesture while the nose is inside the
// box.
NameSet gesture_types() {
    NameSet names(nose_direction_gestures().begin(), nose_direction_gestures().end());
    names.insert(kNosePosition);
    return names;
}
}  // namespace

NoseDirectionTrackingEventNoseBox::NoseDirectionTrackingEventNoseBox()
    : SimpleGestureEvent(gesture_types(), {"nose_box", "remove_nose_box", "move"}, {"head"}) {
    // Runs over the base's own set, so the slots match the gesture types given to it, the nose
    // position included.
    for (const auto& name : _gesture_types) _gestures["head"][name] = nullptr;
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true),
                      trigger_with("nose_box", {arg::Point}, true), no_arg_trigger("remove_nose_box", true)};
    _bind_setting(_scaling_factor, nose_scaling_factor);
    _bind_setting(_nose_box_percentage_size, events::number_at("events/nose_tracking/nose_box_percentage_size"));
    // The box's centre moves when the box is re-centred: that change is taken up at once.
    _bind_setting(nose_box_centre_X, events::number_at(kCentreX));
    _bind_setting(nose_box_centre_Y, events::number_at(kCentreY));
}

const ParamTable& NoseDirectionTrackingEventNoseBox::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr NoseDirectionTrackingEventNoseBox::from_args(const KeywordArgs&) {
    return std::make_shared<NoseDirectionTrackingEventNoseBox>();
}

// Active while a face is seen, inside the box or not.
void NoseDirectionTrackingEventNoseBox::_check_state() { _state = _slot("head", kNosePosition) != nullptr; }

void NoseDirectionTrackingEventNoseBox::update() {
    // With no direction held this still calls "move", with a step of 0, 0.
    _call("move", nose_direction_step(_gestures.at("head"), nose_box_centre_X, nose_box_centre_Y,
                                      _nose_box_percentage_size, _scaling_factor));
    // Relies on _check_state having found the nose position slot filled. There is no is_seen test
    // here, so a face held over a short loss still gets its point drawn while its step is 0.
    const Coords& nose = events::gesture_landmark(_slot("head", kNosePosition), "nose_point");
    _call("nose_box", {TriggerPoint{nose.at(0), nose.at(1)}});
}

// Called whether or not "nose_box" was ever sent, so the bound action may find no box to remove.
void NoseDirectionTrackingEventNoseBox::force_deactivate() { _call("remove_nose_box"); }

}  // namespace zv
