#pragma once
// The nose joystick with a visible nose box: in every frame with a face, "move" gets the step
// measured from the box in force (a re-centring puts the new centre in force at once, so the
// frame that moved it measures from it), then "nose_box" gets the nose point to draw;
// "remove_nose_box" when it is removed.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class NoseDirectionTrackingEventNoseBox : public SimpleGestureEvent {
public:
    NoseDirectionTrackingEventNoseBox();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "NoseDirectionTrackingEventNoseBox"; }
    void update() override;
    void force_deactivate() override;

    // The box centre as last read, fractions of the frame.
    double nose_box_centre_X;
    double nose_box_centre_Y;

protected:
    void _check_state() override;

    double _scaling_factor;
    double _nose_box_percentage_size;
};

}  // namespace zv
