#include "scripts/gesture_event_handlers/monitor_tracker.h"

#include <string>

#include "scripts/core/errors.h"

namespace zv {

MonitorTracker::MonitorTracker() : _monitors(_init_monitors()) { change_monitor(); }

std::map<int, work_area> MonitorTracker::_init_monitors() {
    std::map<int, work_area> monitors;
    int index = 0;
    for (const auto& area : platform::os().monitor_work_areas()) monitors[index++] = area;
    return monitors;
}

void MonitorTracker::change_monitor() {
    const int next =
        _current_monitor == static_cast<int>(_monitors.size()) - 1 ? 0 : _current_monitor + 1;
    const auto it = _monitors.find(next);
    if (it == _monitors.end()) throw KeyError(std::vector<std::string>{std::to_string(next)});
    _current_monitor = next;
    _top_left = std::pair{it->second.left, it->second.top};
    _update_proportions();
}

void MonitorTracker::_update_proportions() {
    const work_area& a = _monitors.at(_current_monitor);
    _screen_width = a.right - a.left;
    _screen_height = a.bottom - a.top;
    _screen_ratio = static_cast<double>(*_screen_width) / static_cast<double>(*_screen_height);
}

std::pair<double, double> MonitorTracker::convert_xy(double x_screen_percent,
                                                     double y_screen_percent) const {
    const double x = _top_left->first + x_screen_percent * *_screen_width;
    const double y = _top_left->second + y_screen_percent * *_screen_height;
    return {x, y};
}

std::vector<std::pair<std::string, HandlerFunc>> MonitorTracker::handler_functions() {
    return {{"change_monitor",
             {[this](const TriggerArgs&) { change_monitor(); }, Signature{}, "MonitorTracker.change_monitor"}}};
}

}  // namespace zv
