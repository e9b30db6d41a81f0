#pragma once
// The monitors of the desktop (snapshot taken at construction, in the system's order), the
// active one, and the conversion of fractions of the active monitor's work area into desktop
// pixels. One tracker is shared by every pointer handler of a handler registry.
#include <map>
#include <optional>
#include <utility>

#include "scripts/platform/os.h"
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"

namespace zv {

// (left, top, right, bottom) in desktop pixels.
using work_area = platform::WorkArea;

class MonitorTracker {
public:
    MonitorTracker();

    std::pair<int, int> get_monitor_size() const { return {*_screen_width, *_screen_height}; }
    double get_screen_ratio() const { return *_screen_ratio; }
    // Activates the next monitor, cycling back to the first.
    void change_monitor();
    // Fractions of the active work area -> desktop pixels; neither rounded nor clamped.
    std::pair<double, double> convert_xy(double x_screen_percent, double y_screen_percent) const;

    // The functions events.json may bind, by function name, bound to this object.
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();
    static std::map<int, work_area> _init_monitors();
    int current_monitor() const { return _current_monitor; }

private:
    void _update_proportions();

    std::optional<int> _screen_width;
    std::optional<int> _screen_height;
    std::optional<double> _screen_ratio;
    std::optional<std::pair<int, int>> _top_left;
    int _current_monitor = -1;
    std::map<int, work_area> _monitors;
};

}  // namespace zv
