/*
 * Finds the screen point a person looks at and reports it through "move" on each update that
 * yields one. _denoise averages recent positions, _get_coor projects the averages onto the screen,
 * and gazed_point joins the two. gazed_point is static and takes its settings as an argument, so
 * EyeMode2Event uses it too.
 */
#include "scripts/gesture_events/eye_tracking_event.h"

#include <cmath>

#include "scripts/eye_module/eye_calculation.h"
#include "scripts/gesture_events/event_support.h"
#include "scripts/platform/os.h"

namespace zv {

namespace {

// Averages component by component: {1, 2} and {3, 4} give {2, 3}. The first vector sets the
// length, and the second bound keeps a shorter one from being read past its end. No input gives an
// empty result, which gazed_point takes as no data.
EyeTrackingEvent::Vec mean(const std::vector<const Coords*>& vectors) {
    EyeTrackingEvent::Vec out;
    if (vectors.empty()) return out;
    out.assign(vectors.front()->size(), 0.0);
    for (const Coords* v : vectors)
        for (size_t i = 0; i < out.size() && i < v->size(); ++i) out[i] += (*v)[i];
    for (double& x : out) x /= static_cast<double>(vectors.size());
    return out;
}

}  // namespace

EyeTrackingEvent::EyeTrackingEvent() : SimpleGestureEvent({"gaze_nose3d_gesture"}, {"move"}, {"eye"}) {
    _gestures = {{"eye", {{"gaze_nose3d_gesture", nullptr}}}};
    _trigger_specs = {trigger_with("move", {arg::Number, arg::Number}, true)};
    _bind_setting(_gaze, Gaze::read);
}

// Fills `mapping`, which gazed_point dereferences; a default-made Gaze has none.
EyeTrackingEvent::Gaze EyeTrackingEvent::Gaze::read(const Settings& settings) {
    // The screen's size is the system's, asked when a point is mapped.
    return Gaze{gaze2screen(settings, 0, 0), static_cast<long>(settings.whole("modules/eye/num_to_denoise"))};
}

const ParamTable& EyeTrackingEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr EyeTrackingEvent::from_args(const KeywordArgs&) { return std::make_shared<EyeTrackingEvent>(); }

void EyeTrackingEvent::_check_state() { _state = _slot("eye", "gaze_nose3d_gesture") != nullptr; }

std::pair<EyeTrackingEvent::Vec, EyeTrackingEvent::Vec> EyeTrackingEvent::_denoise(
    const std::vector<PositionPtr>& position_list) {
    std::vector<const Coords*> gazes, noses;
    for (const auto& position : position_list) {
        if (!position || !position->get_landmark("headBox_br") || !position->get_landmark("headBox_tl")) continue;
        if (const Coords* gaze = position->get_landmark("eye_gaze")) gazes.push_back(gaze);
        const Coords* nose = position->get_landmark("nose3D");
        // An empty nose in front would set the mean's length to zero and discard the others.
        if (nose && !nose->empty()) noses.push_back(nose);
    }
    return {mean(gazes), mean(noses)};
}

std::optional<std::pair<double, double>> EyeTrackingEvent::_get_coor(const Vec& eye_gaze, const Vec& nose3d,
                                                                     const gaze2screen& mapping) {
    auto point = mapping.get_coor(eye_gaze, nose3d);
    // A gaze parallel to the screen plane meets it nowhere.
    if (!std::isfinite(point.first) || !std::isfinite(point.second)) return std::nullopt;
    return point;
}

std::optional<std::pair<double, double>> EyeTrackingEvent::gazed_point(const Gesture& gesture, const Gaze& settings) {
    auto [gaze, nose] = _denoise(gesture.get_last_n_positions(settings.denoise));
    if (gaze.empty() || nose.empty()) return std::nullopt;
    // Works on a copy, so the shared settings stay untouched while the current screen size is
    // filled in for this point.
    gaze2screen mapping = *settings.mapping;
    const platform::Size screen = platform::os().screen_size();
    mapping.monitor_width = screen.width;
    mapping.monitor_height = screen.height;
    return _get_coor(gaze, nose, mapping);
}

// The slot must be filled; _check_state reports whether it is.
void EyeTrackingEvent::update() {
    if (auto point = gazed_point(*_slot("eye", "gaze_nose3d_gesture"), _gaze))
        _call("move", {point->first, point->second});
}

}  // namespace zv
