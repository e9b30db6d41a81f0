#pragma once
// Gaze pointing: averages the gaze and the 3D nose over the last frames of the eye gesture and
// moves the pointer to the gazed screen point.
#include <utility>
#include <vector>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class EyeTrackingEvent : public SimpleGestureEvent {
public:
    using Vec = std::vector<double>;

    EyeTrackingEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "EyeTrackingEvent"; }
    void update() override;

    // (mean gaze, mean nose) over the positions that carry a face box; an empty vector when
    // nothing was averaged. Empty nose positions count for the gaze mean only.
    static std::pair<Vec, Vec> _denoise(const std::vector<PositionPtr>& position_list);
    // The gazed point in screen fractions, through a mapping built from the current settings.
    // Empty when the line of sight never meets the screen plane.
    static std::optional<std::pair<double, double>> _get_coor(const Vec& eye_gaze, const Vec& nose3d);
    // The averaged gazed point of the slot's gesture, if there is one.
    static std::optional<std::pair<double, double>> gazed_point(const Gesture& gesture);

protected:
    void _check_state() override;
};

}  // namespace zv
