#pragma once
// Gaze joystick: while the gazed point lies outside a central box, steps the pointer along one
// axis towards it on every frame. A setting switches it off without removing it.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/eye_tracking_event.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class EyeMode2Event : public SimpleGestureEvent {
public:
    EyeMode2Event();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "EyeMode2Event"; }
    void update() override;
    void move_cursor(double x, double y, double ymax, double xmax, double ymin, double xmin);

    bool _active = false;
    double ymax = 0, ymin = 0, xmax = 0, xmin = 0;
    double _cursor_speed = 0;
    EyeTrackingEvent::Gaze _gaze;

protected:
    void _check_state() override;
};

}  // namespace zv
