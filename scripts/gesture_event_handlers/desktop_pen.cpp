/*
 * Drives a pen from hand positions and gesture events. Movement only places the system cursor;
 * tap, press, update and release then read that cursor's position and send it to the pen. Pressure
 * and the eraser switch are stored here between events, so changing them sends nothing by itself.
 * A stroke is therefore a press, then cursor moves each followed by update_pen(), then a release.
 */
#include "scripts/gesture_event_handlers/desktop_pen.h"

#include <algorithm>
#include <cmath>

#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/platform/os.h"

namespace zv {

namespace {
// A pressure from an event, in the pen's range: clamped while still a number, since one far
// out of range has no long to be converted to.
long pen_pressure(double pressure) {
    // The fraction is cut off after clamping, so -3 becomes 0 and 12.9 becomes 12 if the limit
    // allows it.
    return static_cast<long>(std::trunc(std::clamp(pressure, 0.0, static_cast<double>(Pen::MAX_PRESSURE))));
}
}  // namespace

DesktopPenInput::DesktopPenInput(AreaOfInterest& aoi, long Pressure, bool Erase)
    : _pen(std::make_unique<Pen>()),
      _pressure(Pressure),
      _erase(Erase),
      _aoi(aoi),
      _cursor(1, aoi.monitor_tracker()) {
    // The cursor starts with a window of 1, meaning no averaging, until the commit sets the
    // configured length.
    _bind_settings([this](const Settings& settings) -> SettingsCommit {
        const long window = smoothing_window(settings, "handlers/mouse/smoothing");
        return [=, this] { _cursor.set_smoothing(window); };
    });
    platform::os().set_failsafe(false);
}

void DesktopPenInput::move_cursor(double cam_x, double cam_y) { _cursor.move(_aoi.convert_xy(cam_x, cam_y)); }

void DesktopPenInput::tap() {
    // Must come before the position is read, since it may move the cursor to the hand and the pen
    // has to land there.
    _cursor.restart_smoothing();
    _pen->pentap(platform::os().cursor_position(), _pressure, _erase);
}
void DesktopPenInput::press() {
    _cursor.restart_smoothing();
    _pen->pendown(platform::os().cursor_position(), _pressure, _erase);
}
// Passes the current pressure but not the eraser switch, which is handed over only by tap() and
// press().
void DesktopPenInput::update_pen() { _pen->update_pen_info(platform::os().cursor_position(), _pressure); }
void DesktopPenInput::release() { _pen->penup(platform::os().cursor_position()); }
// Stored as given: the bound event limits the value through pen_pressure() first, and a direct
// caller has to keep to the range itself.
void DesktopPenInput::update_pressure(long pressure) { _pressure = pressure; }
void DesktopPenInput::eraser_activate() { _erase = true; }
void DesktopPenInput::eraser_deactivate() { _erase = false; }

std::vector<std::pair<std::string, HandlerFunc>> DesktopPenInput::handler_functions() {
    const Signature none{};
    auto plain = [&](const char* name, void (DesktopPenInput::*op)()) {
        return std::pair<std::string, HandlerFunc>{
            name, {[this, op](const TriggerArgs&) { (this->*op)(); }, none, std::string("DesktopPenInput.") + name}};
    };
    return {
        {"move_cursor",
         {[this](const TriggerArgs& a) { move_cursor(a[0].as_number(), a[1].as_number()); },
          Signature{{ParamShape{arg::Number, false}, ParamShape{arg::Number, false}}},
          "DesktopPenInput.move_cursor"}},
        plain("tap", &DesktopPenInput::tap),
        plain("press", &DesktopPenInput::press),
        plain("release", &DesktopPenInput::release),
        {"update_pressure",
         {[this](const TriggerArgs& a) { update_pressure(pen_pressure(a[0].as_number())); },
          Signature{{ParamShape{arg::Number, false}}}, "DesktopPenInput.update_pressure"}},
        plain("eraser_activate", &DesktopPenInput::eraser_activate),
        plain("eraser_deactivate", &DesktopPenInput::eraser_deactivate),
        plain("update_pen", &DesktopPenInput::update_pen),
    };
}

}  // namespace zv
