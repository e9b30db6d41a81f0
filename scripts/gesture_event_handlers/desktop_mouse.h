#pragma once
// The system mouse of the pointer handlers and the moving average all of them use.
//  - Smoother: mean of the last N values of one number.
//  - BaseMouse: relative moves, clicks, presses, wheel scroll and zoom (Ctrl held around the
//    wheel), with the settings "handlers/mouse/smoothing", "handlers/zoom/smoothing",
//    "handlers/zoom/speed" and "handlers/scroll/speed".
//  - DesktopMouse: moves the cursor to fractions of the active monitor.
//  - AOIMouse: moves the cursor to camera fractions mapped through the area of interest.
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"

namespace zv {

class MonitorTracker;
class AreaOfInterest;

class Smoother {
public:
    // ValueError unless smoothing_frames >= 1.
    explicit Smoother(long smoothing_frames);
    double smooth(double val);

private:
    size_t _window;
    std::deque<double> _smoothing_buffer;
};

// A window length from the settings: a positive whole number.
long smoothing_setting(const char* key);

// A Smoother per axis of a point, both over the same window.
class PointSmoother {
public:
    explicit PointSmoother(long smoothing_frames) : _x(smoothing_frames), _y(smoothing_frames) {}
    std::pair<double, double> smooth(std::pair<double, double> point);

private:
    Smoother _x;
    Smoother _y;
};

// Puts the system cursor on the smoothed desktop point.
void set_smoothed_cursor(PointSmoother& smoother, std::pair<double, double> desktop_point);

class BaseMouse {
public:
    BaseMouse();
    virtual ~BaseMouse() = default;

    // Moves by the given pixels; fractions are carried to the next call so that slow
    // movements still arrive.
    void move_cursor_relative(double change_x, double change_y);
    void left_click();
    void left_press();
    void left_release();
    void right_click();
    void right_press();
    void right_release();
    void double_click();
    void scroll(double speed);
    void zoom(double speed);

    // The functions events.json may bind, by function name, bound to this object (the eleven
    // of both mice).
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();

protected:
    virtual void move_cursor_to(double x, double y) = 0;
    virtual const char* handler_name() const = 0;

protected:
    PointSmoother _mouse_smoother;
    Smoother _zoom_smoother;
    double _zoom_multiplier;
    double _scroll_multiplier;
    double _rest_x = 0.0;
    double _rest_y = 0.0;
};

class DesktopMouse : public BaseMouse {
public:
    explicit DesktopMouse(MonitorTracker& monitor_tracker);
    void move_cursor(double screen_precent_x, double screen_precent_y);

protected:
    void move_cursor_to(double x, double y) override { move_cursor(x, y); }
    const char* handler_name() const override { return "DesktopMouse"; }

private:
    MonitorTracker& _monitor_tracker;
};

class AOIMouse : public BaseMouse {
public:
    explicit AOIMouse(AreaOfInterest& aoi);
    void move_cursor(double cam_x, double cam_y);

protected:
    void move_cursor_to(double x, double y) override { move_cursor(x, y); }
    const char* handler_name() const override { return "AOIMouse"; }

private:
    AreaOfInterest& _aoi;
};

}  // namespace zv
