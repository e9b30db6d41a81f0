/*
 * Holds an index into the work areas read at construction and converts between fractions of the
 * indexed area and desktop pixels. The constructor's own change_monitor call moves the index from
 * -1 to 0; later calls step on and wrap, and every conversion uses the area active at that moment.
 */
#include "scripts/gesture_event_handlers/monitor_tracker.h"

#include <algorithm>

#include "scripts/core/errors.h"

namespace zv {

MonitorTracker::MonitorTracker() : _monitors(platform::os().monitor_work_areas()) { change_monitor(); }

void MonitorTracker::change_monitor() {
    // With three monitors the index runs -1, 0, 1, 2, 0. With an empty list, -1 equals size - 1,
    // so next is 0 and the check below throws out of the constructor.
    const int next =
        _current_monitor == static_cast<int>(_monitors.size()) - 1 ? 0 : _current_monitor + 1;
    if (next >= static_cast<int>(_monitors.size()))
        throw KeyError(std::vector<std::string>{std::to_string(next)});
    _current_monitor = next;
}

double MonitorTracker::get_screen_ratio() const {
    const auto [width, height] = get_monitor_size();
    return static_cast<double>(width) / static_cast<double>(height);
}

std::pair<double, double> MonitorTracker::convert_xy(double x_screen_percent,
                                                     double y_screen_percent) const {
    const work_area& a = active();
    // For an area from 1920 to 3840, 0.25 gives 2400 and 1.0 gives 3840, already past the last
    // pixel.
    const double x = a.left + x_screen_percent * (a.right - a.left);
    const double y = a.top + y_screen_percent * (a.bottom - a.top);
    return {x, y};
}

std::pair<double, double> MonitorTracker::clamp_xy(std::pair<double, double> point) const {
    // The right and bottom edges are one pixel past the area's last pixel.
    const work_area& a = active();
    // std::max keeps the upper bound from falling below the lower one, which std::clamp requires,
    // when an area has no width or height.
    return {std::clamp(point.first, static_cast<double>(a.left), static_cast<double>(std::max(a.left, a.right - 1))),
            std::clamp(point.second, static_cast<double>(a.top), static_cast<double>(std::max(a.top, a.bottom - 1)))};
}

std::vector<std::pair<std::string, HandlerFunc>> MonitorTracker::handler_functions() {
    return {{"change_monitor",
             {[this](const TriggerArgs&) { change_monitor(); }, Signature{}, "MonitorTracker.change_monitor"}}};
}

}  // namespace zv
