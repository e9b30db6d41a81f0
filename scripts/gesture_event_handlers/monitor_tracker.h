#pragma once
// The monitors of the desktop (snapshot taken at construction, in the system's order), the
// active one, and the conversion of fractions of the active monitor's work area into desktop
// pixels. One tracker is shared by every pointer handler of a handler registry.
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/platform/os.h"

namespace zv {

// (left, top, right, bottom) in desktop pixels.
using work_area = platform::WorkArea;

class MonitorTracker {
public:
    MonitorTracker();

    std::pair<int, int> get_monitor_size() const {
        return {active().right - active().left, active().bottom - active().top};
    }
    double get_screen_ratio() const;
    // Activates the next monitor, cycling back to the first.
    void change_monitor();
    // Fractions of the active work area -> desktop pixels; neither rounded nor clamped.
    std::pair<double, double> convert_xy(double x_screen_percent, double y_screen_percent) const;
    // The nearest point to a desktop point whose whole pixel lies in the active work area.
    std::pair<double, double> clamp_xy(std::pair<double, double> point) const;

    // The functions events.json may bind, by function name, bound to this object.
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();
    int current_monitor() const { return _current_monitor; }

private:
    const work_area& active() const { return _monitors[static_cast<size_t>(_current_monitor)]; }

    int _current_monitor = -1;
    std::vector<work_area> _monitors;
};

}  // namespace zv
