#pragma once
// The relative nose pointer: while the nose point lies outside a box of the configured half
// side around the middle of the camera frame, "move" gets a step (dx, dy) that grows with the
// distance beyond the box edge, "events/nose_tracking/scaling_factor" per frame fraction.
#include <array>
#include <map>
#include <string>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

// The direction gestures, in the order right, left, up, down. "nose_right" is a nose point left
// of the box in the mirrored frame (the user's head turned to the right).
const std::array<std::string, 4>& nose_direction_gestures();

// The pointer step (dx, dy) from the direction gestures held in `head` (gesture name -> gesture,
// null when not held), measured from a box of half side `half_side` around the centre: each held
// direction gives how far its nose point lies beyond that box edge, times `scaling_factor`.
// A direction never gives less than 0: its gesture may have been raised against another box than
// the one measured from (another centre, or one moved in this frame), and a step must never point
// away from the nose's side.
TriggerArgs nose_direction_step(const std::map<std::string, GesturePtr>& head, double centre_x, double centre_y,
                                double half_side, double scaling_factor);

// "events/nose_tracking/scaling_factor", refused (ValueError naming the key) unless above 0: with
// steps never below 0, such a factor would give a pointer that never moves.
double nose_scaling_factor(const Settings& settings);

class NoseDirectionTrackingEvent : public SimpleGestureEvent {
public:
    NoseDirectionTrackingEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "NoseDirectionTrackingEvent"; }
    void update() override;

protected:
    void _check_state() override;

    double _scaling_factor;
    double _nose_box_percentage_size;
};

}  // namespace zv
