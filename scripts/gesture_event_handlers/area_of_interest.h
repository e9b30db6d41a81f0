#pragma once
// The box in the middle of the camera image that stands for the active monitor: its size is
// one of the configured spacing levels, its shape that of the monitor's work area. Converts
// camera fractions to desktop pixels through the shared monitor tracker, and publishes the box
// to the preview as "area_of_interest_element".
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/tools/config.h"

namespace zv {

class View;

// Reads its spacing levels when built and again when saved settings are taken up (the level in
// use keeps its size until it is set again).
class AreaOfInterest : public SettingsUser {
public:
    // `current_spacing`: the level shown first (none: nothing shown, and until a level is set
    // the box is the whole camera image).
    AreaOfInterest(View& view, MonitorTracker& monitor_tracker,
                   std::optional<long> current_spacing = 0);

    // none hides the box; a valid index sets and shows it; any other index is a RuntimeError.
    void update_spacing_level(std::optional<long> level = std::nullopt);
    // Camera fractions -> desktop pixels; neither rounded nor clamped.
    std::pair<double, double> convert_xy(double x_cam_percent, double y_cam_percent) const;

    // The functions events.json may bind, by function name, bound to this object.
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();
    const MonitorTracker& monitor_tracker() const { return _monitor_tracker; }
    double current_height_spacing() const { return _current_height_spacing; }
    double current_width_spacing() const { return _current_width_spacing; }

private:
    double _cam_ratio;
    MonitorTracker& _monitor_tracker;
    View& _view;
    std::vector<double> _spacing_levels;
    double _current_height_spacing = 1.0;
    double _current_width_spacing = 1.0;
};

}  // namespace zv
