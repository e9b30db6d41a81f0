#pragma once
// The system mouse of the pointer handlers and the moving average all of them use.
//  - Smoother: mean of the last N values of one number.
//  - PointerCursor: how every pointer handler places the system cursor (on the screen it stands
//    for, smoothed, afresh at each new press).
//  - BaseMouse: relative moves, clicks, presses, wheel scroll and zoom (Ctrl held around the
//    wheel), with the settings "handlers/mouse/smoothing", "handlers/zoom/smoothing",
//    "handlers/zoom/speed" and "handlers/scroll/speed".
//  - DesktopMouse: moves the cursor to fractions of the active monitor.
//  - AOIMouse: moves the cursor to camera fractions mapped through the area of interest.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/platform/os.h"
#include "scripts/tools/config.h"

namespace zv {

class MonitorTracker;
class AreaOfInterest;

class Smoother {
public:
    // ValueError unless smoothing_frames >= 1.
    explicit Smoother(long smoothing_frames);
    double smooth(double val);
    // A new window (as the constructor checks it); the newest values stay.
    void set_window(long smoothing_frames);
    // Forgets every value: the next one is averaged with nothing older.
    void restart() { _smoothing_buffer.clear(); }

private:
    size_t _window;
    std::deque<double> _smoothing_buffer;
};

// A window length from the settings: a positive whole number.
long smoothing_window(const Settings& settings, const char* key);

// A Smoother per axis of a point, both over the same window.
class PointSmoother {
public:
    explicit PointSmoother(long smoothing_frames) : _x(smoothing_frames), _y(smoothing_frames) {}
    std::pair<double, double> smooth(std::pair<double, double> point);
    void set_window(long smoothing_frames) {
        _x.set_window(smoothing_frames);
        _y.set_window(smoothing_frames);
    }
    void restart() {
        _x.restart();
        _y.restart();
    }

private:
    Smoother _x;
    Smoother _y;
};

// Puts the system cursor on the smoothed desktop point; returns the whole pixel it was set to.
platform::Point set_smoothed_cursor(PointSmoother& smoother, std::pair<double, double> desktop_point);

// The system cursor as a pointer handler places it. Each desktop point is held to the active
// monitor's work area (the pointer stands for that screen and never asks for a point off it),
// then smoothed. A new press starts the smoothing afresh at the pointer's own latest place: the
// press lands where the hand is, and a drag does not sweep over from where the cursor was left
// by a hand lost a while ago.
class PointerCursor {
public:
    PointerCursor(long smoothing_frames, const MonitorTracker& monitor_tracker);

    void move(std::pair<double, double> desktop_point);
    // Call as a press, touch or stroke begins. Moves the cursor to the pointer's own place, unless
    // the pointer never placed it or something else has moved it since.
    void restart_smoothing();
    void set_smoothing(long smoothing_frames) { _smoother.set_window(smoothing_frames); }

private:
    PointSmoother _smoother;
    const MonitorTracker& _monitor_tracker;
    std::optional<std::pair<double, double>> _own_place;  // the latest point, before smoothing
    std::optional<platform::Point> _placed;               // where the cursor was set last
};

// Reads its settings when built and again when saved settings are taken up.
class BaseMouse : public SettingsUser {
public:
    // The monitor tracker holds the cursor to the active monitor.
    explicit BaseMouse(const MonitorTracker& monitor_tracker);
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
    // A change of direction starts the zoom's smoothing afresh: a zoom-out after a zoom-in zooms
    // out from its first step.
    void zoom(double speed);

    // The functions events.json may bind, by function name, bound to this object (the eleven
    // of both mice).
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();

protected:
    virtual void move_cursor_to(double x, double y) = 0;
    virtual const char* handler_name() const = 0;
    // Clicks `clicks` times, or holds the button down with 0, where the hand is.
    void _button_goes_down(platform::Button b, int clicks);

protected:
    PointerCursor _cursor;
    Smoother _zoom_smoother;
    int _zoom_direction = 0;  // sign of the last zoom step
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
