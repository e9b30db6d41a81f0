#pragma once
// The pen handler: the cursor follows camera positions through the area of interest (smoothed),
// and pen frames go where the system cursor stands, with a stored pressure and eraser switch. A
// pen-down starts the cursor's smoothing afresh where the hand is.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/pen_input.h"
#include "scripts/tools/config.h"

namespace zv {

class AreaOfInterest;

// Reads its settings when built and again when saved settings are taken up.
class DesktopPenInput : public SettingsUser {
public:
    explicit DesktopPenInput(AreaOfInterest& aoi, long Pressure = 500, bool Erase = false);

    void move_cursor(double cam_x, double cam_y);
    void tap();
    void press();
    void release();
    void update_pen();
    void update_pressure(long pressure);
    void eraser_activate();
    void eraser_deactivate();

    // The functions events.json may bind, by function name, bound to this object.
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();
    Pen& pen() { return *_pen; }
    long pressure() const { return _pressure; }
    bool erase() const { return _erase; }

private:
    std::unique_ptr<Pen> _pen;
    long _pressure;
    bool _erase;
    AreaOfInterest& _aoi;
    PointerCursor _cursor;
};

}  // namespace zv
