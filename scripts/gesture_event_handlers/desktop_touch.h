#pragma once
// Touch output with up to two contacts.
//  - Touch: the injector. It owns one contact record per contact and decides the flags of
//    every frame from each contact's down state: a contact that is not down goes DOWN, one that
//    is down goes UPDATE, a contact left out of a frame while down goes UP, and a refused frame
//    lifts everything. A second contact joins and leaves without lifting the first. Contact
//    points are clamped into the virtual desktop.
//  - DesktopTouch: the handler: the cursor is the touch point; contacts go down, move and lift
//    at the cursor, a second contact follows the other hand. A new touch starts the cursor's
//    smoothing afresh where the hand is, and a second contact starts its own afresh where the
//    other hand is.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/platform/os.h"
#include "scripts/tools/config.h"

namespace zv {

class AreaOfInterest;

class Touch {
public:
    using Point = platform::Point;

    explicit Touch(int FingerRadius = 5);

    void initialise_contacts();
    // A complete tap with contact 0: down, up, then the pointer moves there.
    void singletap(Point coordinates);
    // One frame: contact i at coordinates[i] (one or two points). press=false starts a touch.
    void update(const std::vector<Point>& coordinates, bool press);
    void check_number_of_touchpoints(const std::vector<Point>& coordinates);
    void set_contacts(Point coordinate, size_t index);
    // Lifts every contact that is down; then the pointer moves to `jiggle_to`, if given.
    void touchup(std::optional<Point> jiggle_to);
    void mousejiggle(std::optional<Point> coordinates);

    bool is_set_up() const { return _set_up; }
    bool is_down(size_t index) const { return _down.at(index); }
    const platform::PointerTouchInfo& contact(size_t index) const { return contacts.at(index); }

    int finger_radius;
    int num_touches = 2;
    bool multitouch_activated = false;
    bool multiple_flags_updated = false;

private:
    Point clamp(Point p) const;

    platform::PointerInfo pointerInfo;
    std::array<platform::PointerTouchInfo, 2> contacts{};
    std::array<bool, 2> _down{false, false};
    bool _set_up = false;
    platform::WorkArea _desktop;
};

// Reads its settings when built and again when saved settings are taken up.
class DesktopTouch : public SettingsUser {
public:
    explicit DesktopTouch(AreaOfInterest& aoi);

    void move_cursor(double cam_x, double cam_y);
    void singletap();
    void tap();
    // off_hand_coords: none, or the other hand's index finger in camera fractions.
    void press(std::optional<std::pair<double, double>> off_hand_coords);
    void release();

    // The functions events.json may bind, by function name, bound to this object.
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();
    Touch& touch() { return *_touch; }

private:
    AreaOfInterest& _aoi;
    std::unique_ptr<Touch> _touch;
    PointerCursor _cursor;
    PointSmoother _off_hand_smoother;
};

}  // namespace zv
