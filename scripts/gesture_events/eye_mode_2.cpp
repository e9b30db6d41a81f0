/*
 * Moves the pointer in fixed steps while the gazed point is outside a box. The constructor binds
 * the switch, the box and the step size to the settings; update takes the averaged point from
 * EyeTrackingEvent and hands it to move_cursor, which makes at most one "move" call.
 */
#include "scripts/gesture_events/eye_mode_2.h"

#include <algorithm>

#include "scripts/gesture_events/event_support.h"
#include "scripts/gesture_events/eye_tracking_event.h"

namespace zv {

EyeMode2Event::EyeMode2Event() : SimpleGestureEvent({"gaze_nose3d_gesture"}, {"move"}, {"eye"}) {
    _gestures = {{"eye", {{"gaze_nose3d_gesture", nullptr}}}};
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true)};
    // The switch is flipped while the event runs (EditConfigFile): a flip is taken up at once.
    _bind_setting(_active, events::flag_at("handlers/eye_mode_switch/enable"));
    _bind_setting(ymax, events::number_at("modules/eye/max_y"));
    _bind_setting(ymin, events::number_at("modules/eye/min_y"));
    _bind_setting(xmax, events::number_at("modules/eye/max_x"));
    _bind_setting(xmin, events::number_at("modules/eye/min_x"));
    _bind_setting(_cursor_speed, events::number_at("modules/eye/Eye_mouse_speed"));
    _bind_setting(_gaze, EyeTrackingEvent::Gaze::read);
}

const ParamTable& EyeMode2Event::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr EyeMode2Event::from_args(const KeywordArgs&) { return std::make_shared<EyeMode2Event>(); }

void EyeMode2Event::_check_state() { _state = _slot("eye", "gaze_nose3d_gesture") != nullptr; }

// Needs a filled slot, the condition that _check_state reports. Without a gazed point the pointer
// stays where it is.
void EyeMode2Event::update() {
    if (!_active) return;
    if (auto point = EyeTrackingEvent::gazed_point(*_slot("eye", "gaze_nose3d_gesture"), _gaze))
        move_cursor(point->first, point->second, ymax, xmax, ymin, xmin);
}

// With a box from 0.3 to 0.7 on both axes, the point (0.9, 0.75) lies 0.2 outside horizontally and
// 0.05 vertically, so the call is (s, 0). The step does not grow with the distance.
void EyeMode2Event::move_cursor(double x, double y, double ymax_, double xmax_, double ymin_, double xmin_) {
    const double s = _cursor_speed;
    if (xmin_ < x && x < xmax_ && ymin_ < y && y < ymax_) return;
    // The axis on which the point lies farther outside the box; ties go to the horizontal one.
    const double xdist = std::max({xmin_ - x, x - xmax_, 0.0});
    const double ydist = std::max({ymin_ - y, y - ymax_, 0.0});
    if (xdist >= ydist) {
        if (x <= xmin_)
            _call("move", {-s, 0});
        else if (x >= xmax_)
            _call("move", {s, 0});
    } else {
        if (y <= ymin_)
            _call("move", {0, -s});
        else if (y >= ymax_)
            _call("move", {0, s});
    }
}

}  // namespace zv
