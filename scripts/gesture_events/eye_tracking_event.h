#pragma once
// Gaze pointing: averages the gaze and the 3D nose over the last frames of the eye gesture and
// moves the pointer to the gazed screen point.
#include <optional>
#include <utility>
#include <vector>

#include "scripts/eye_module/eye_calculation.h"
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
    // What gaze pointing reads of the settings: the mapping to the screen ("modules/eye"; the
    // screen's size is asked for each point) and how many positions are averaged
    // ("modules/eye/num_to_denoise").
    struct Gaze {
        std::optional<gaze2screen> mapping;
        long denoise = 0;
        static Gaze read(const Settings& settings);
    };
    // The gazed point in screen fractions through `mapping`. Empty when the line of sight never
    // meets the screen plane.
    static std::optional<std::pair<double, double>> _get_coor(const Vec& eye_gaze, const Vec& nose3d,
                                                              const gaze2screen& mapping);
    // The averaged gazed point of the slot's gesture, if there is one.
    static std::optional<std::pair<double, double>> gazed_point(const Gesture& gesture, const Gaze& gaze);

protected:
    void _check_state() override;

    Gaze _gaze;
};

}  // namespace zv
