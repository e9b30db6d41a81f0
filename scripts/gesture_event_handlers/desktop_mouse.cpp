/*
 * Turns hand positions and gesture actions into calls on the operating system's mouse. A mouse
 * class converts a position to a desktop point, and PointerCursor holds it to the active monitor,
 * averages it and sets the cursor. Clicks and presses share one helper that first brings the
 * cursor to the unsmoothed hand, while releases act where the cursor stands. Settings are read in
 * one step and applied in another, and handler_functions() wraps the actions as callables for
 * events.
 */
#include "scripts/gesture_event_handlers/desktop_mouse.h"

#include <cmath>
#include <string>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/platform/os.h"
#include "scripts/tools/config.h"

namespace zv {

Smoother::Smoother(long smoothing_frames) { set_window(smoothing_frames); }

void Smoother::set_window(long smoothing_frames) {
    // Checked before the cast below, because a negative length would turn into a huge size_t and
    // the buffer would never be trimmed.
    if (smoothing_frames < 1)
        throw ValueError({"Smoothing window must be a positive whole number, not ",
                          std::to_string(smoothing_frames)});
    _window = static_cast<size_t>(smoothing_frames);
    while (_smoothing_buffer.size() > _window) _smoothing_buffer.pop_front();
}

double Smoother::smooth(double val) {
    _smoothing_buffer.push_back(val);
    if (_smoothing_buffer.size() > _window) _smoothing_buffer.pop_front();
    double sum = 0.0;
    for (double v : _smoothing_buffer) sum += v;
    // Divides by the number of values held, not by the window, so early results are not pulled
    // towards zero: with a window of 3, the inputs 6 and 12 give 6 and then 9. The push above
    // keeps the divisor at one or more.
    return sum / static_cast<double>(_smoothing_buffer.size());
}

std::pair<double, double> PointSmoother::smooth(std::pair<double, double> point) {
    const double x = _x.smooth(point.first);
    const double y = _y.smooth(point.second);
    return {x, y};
}

platform::Point set_smoothed_cursor(PointSmoother& smoother, std::pair<double, double> desktop_point) {
    const auto [x, y] = smoother.smooth(desktop_point);
    platform::os().set_cursor(x, y);
    // Truncated to whole pixels so that restart_smoothing() can compare it with the position the
    // system reports.
    return {platform::truncate_to_int(x), platform::truncate_to_int(y)};
}

PointerCursor::PointerCursor(long smoothing_frames, const MonitorTracker& monitor_tracker)
    : _smoother(smoothing_frames), _monitor_tracker(monitor_tracker) {}

void PointerCursor::move(std::pair<double, double> desktop_point) {
    // Held before smoothing, so that a hand coming back into the box moves the cursor at once.
    _own_place = _monitor_tracker.clamp_xy(desktop_point);
    _placed = set_smoothed_cursor(_smoother, *_own_place);
}

void PointerCursor::restart_smoothing() {
    // The comparison detects a move by something else, move_cursor_relative() included, and then
    // leaves both the cursor and the averages alone. An empty _placed also compares unequal.
    if (!_own_place || platform::os().cursor_position() != _placed) return;
    _smoother.restart();
    // With one value in the buffer the mean is the hand's own place. Given a window of 4 and x
    // values 100, 100, 100, 200, the cursor stood at 125 and a press takes it to 200.
    const auto [x, y] = _smoother.smooth(*_own_place);
    const platform::Point at{platform::truncate_to_int(x), platform::truncate_to_int(y)};
    if (at == *_placed) return;  // a still hand: the cursor is there already
    platform::os().set_cursor(x, y);
    _placed = at;
}

long smoothing_window(const Settings& settings, const char* key) {
    const Value v = settings.get(key);
    // A float counts as whole when truncation leaves it unchanged, so 5.0 is accepted as 5 while
    // 2.5 is refused.
    const bool whole = v.is_int() || (v.is_float() && v.as_float() == std::trunc(v.as_float()));
    if (!whole || (v.is_int() ? v.as_int() : v.as_float()) < 1)
        throw ValueError({key, " must be a positive whole number of frames, not ", v.repr()});
    return static_cast<long>(v.is_float() ? v.as_float() : v.as_int());
}

BaseMouse::BaseMouse(const MonitorTracker& monitor_tracker) : _cursor(1, monitor_tracker), _zoom_smoother(1) {
    _bind_settings([this](const Settings& settings) -> SettingsCommit {
        const long cursor = smoothing_window(settings, "handlers/mouse/smoothing");
        const long zoom = smoothing_window(settings, "handlers/zoom/smoothing");
        const double zoom_speed = settings.number("handlers/zoom/speed");
        const double scroll_speed = settings.number("handlers/scroll/speed");
        // Every setting has been read and checked by now, so a bad value throws before any member
        // changes. The commit carries copies of the numbers rather than the Settings reference.
        return [=, this] {
            _cursor.set_smoothing(cursor);
            _zoom_smoother.set_window(zoom);
            _zoom_multiplier = zoom_speed;
            _scroll_multiplier = scroll_speed;
        };
    });
}

void BaseMouse::move_cursor_relative(double change_x, double change_y) {
    const double total_x = change_x + _rest_x;
    const double total_y = change_y + _rest_y;
    // Truncation goes towards zero, so the rest keeps the sign of the movement. Three calls with
    // 0.4 add up to 0.4, 0.8 and 1.2: the third moves one pixel and carries about 0.2 on.
    const double step_x = std::trunc(total_x);
    const double step_y = std::trunc(total_y);
    _rest_x = total_x - step_x;
    _rest_y = total_y - step_y;
    platform::os().move_cursor_relative(static_cast<int>(step_x), static_cast<int>(step_y));
}

void BaseMouse::_button_goes_down(platform::Button b, int clicks) {
    _cursor.restart_smoothing();
    if (clicks > 0)
        platform::os().click(b, clicks);
    else
        platform::os().button_down(b);
}

void BaseMouse::left_click() { _button_goes_down(platform::Button::left, 1); }
void BaseMouse::left_press() { _button_goes_down(platform::Button::left, 0); }
void BaseMouse::left_release() { platform::os().button_up(platform::Button::left); }
void BaseMouse::right_click() { _button_goes_down(platform::Button::right, 1); }
void BaseMouse::right_press() { _button_goes_down(platform::Button::right, 0); }
void BaseMouse::right_release() { platform::os().button_up(platform::Button::right); }
void BaseMouse::double_click() { _button_goes_down(platform::Button::left, 2); }

void BaseMouse::scroll(double speed) { platform::os().scroll(0, speed * _scroll_multiplier); }

void BaseMouse::zoom(double speed) {
    auto& os = platform::os();
    const auto ctrl = *platform::resolve_key(platform::KeyVocabulary::controller, "ctrl");
    const double step = speed * _zoom_multiplier;
    // Old steps would outweigh the new direction: with a window of 3, the steps 2, 2, -1 average
    // to 1 and would still zoom in, whereas the restart gives -1 at once.
    if (step * _zoom_direction < 0) _zoom_smoother.restart();
    // A zero step keeps the last direction, so a pause between two opposite zooms does not hide
    // the reversal.
    if (step != 0) _zoom_direction = step > 0 ? 1 : -1;
    os.key_down(ctrl);
    try {
        os.scroll(0, _zoom_smoother.smooth(step));
    } catch (...) {
        // Ctrl must come up on failure too, or it would stay held for whatever the user does next.
        os.key_up(ctrl);
        throw;
    }
    os.key_up(ctrl);
}

DesktopMouse::DesktopMouse(MonitorTracker& monitor_tracker)
    : BaseMouse(monitor_tracker), _monitor_tracker(monitor_tracker) {}

void DesktopMouse::move_cursor(double screen_precent_x, double screen_precent_y) {
    _cursor.move(_monitor_tracker.convert_xy(screen_precent_x, screen_precent_y));
}

AOIMouse::AOIMouse(AreaOfInterest& aoi) : BaseMouse(aoi.monitor_tracker()), _aoi(aoi) {}

void AOIMouse::move_cursor(double cam_x, double cam_y) { _cursor.move(_aoi.convert_xy(cam_x, cam_y)); }

// The callables capture this object by pointer, so it must outlive them. The names come from a
// pure virtual function, so call this only once the derived mouse is fully built.
std::vector<std::pair<std::string, HandlerFunc>> BaseMouse::handler_functions() {
    const Signature none{};
    const Signature one{{ParamShape{arg::Number, false}}};
    const Signature two{{ParamShape{arg::Number, false}, ParamShape{arg::Number, false}}};
    const std::string prefix = std::string(handler_name()) + ".";
    auto plain = [&](const char* name, void (BaseMouse::*op)()) {
        return std::pair<std::string, HandlerFunc>{
            name, {[this, op](const TriggerArgs&) { (this->*op)(); }, none, prefix + name}};
    };
    return {
        {"move_cursor",
         {[this](const TriggerArgs& a) { move_cursor_to(a[0].as_number(), a[1].as_number()); }, two,
          prefix + "move_cursor"}},
        {"move_cursor_relative",
         {[this](const TriggerArgs& a) { move_cursor_relative(a[0].as_number(), a[1].as_number()); }, two,
          prefix + "move_cursor_relative"}},
        plain("left_click", &BaseMouse::left_click),
        plain("left_press", &BaseMouse::left_press),
        plain("left_release", &BaseMouse::left_release),
        plain("right_click", &BaseMouse::right_click),
        plain("right_press", &BaseMouse::right_press),
        plain("right_release", &BaseMouse::right_release),
        plain("double_click", &BaseMouse::double_click),
        {"scroll", {[this](const TriggerArgs& a) { scroll(a[0].as_number()); }, one, prefix + "scroll"}},
        {"zoom", {[this](const TriggerArgs& a) { zoom(a[0].as_number()); }, one, prefix + "zoom"}},
    };
}

}  // namespace zv
