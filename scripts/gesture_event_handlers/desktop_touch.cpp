/*
 * Injects touch input with up to two contacts, the first at the system cursor and the second at
 * the off hand. DesktopTouch smooths both positions and decides when an average starts afresh;
 * Touch turns the resulting pixels into frames for the system. The _down array ties the calls
 * together: it records which contacts the system holds, and so whether each next goes down, moves
 * or lifts. If injection could not be set up, no frames are sent, though taps and releases still
 * move the mouse cursor.
 */
#include "scripts/gesture_event_handlers/desktop_touch.h"

#include <algorithm>
#include <iostream>

#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/tools/config.h"

namespace zv {

using namespace platform::pointer;

namespace {
// Where the contacts stand until set_contacts() gives them a real position.
constexpr platform::Point kStart{950, 540};
}

Touch::Touch(int FingerRadius) : finger_radius(FingerRadius) {
    pointerInfo.pointerType = PT_TOUCH;
    pointerInfo.pointerId = 0;
    pointerInfo.ptPixelLocation = kStart;
    initialise_contacts();
    auto& os = platform::os();
    // Read once here, so clamp() keeps using the desktop bounds from the time of construction.
    _desktop = os.virtual_desktop();
    _set_up = os.initialize_touch_injection(static_cast<uint32_t>(num_touches), TOUCH_FEEDBACK_DEFAULT);
    if (_set_up)
        std::cout << "Initialized Touch Injection" << std::endl;
    else
        std::cout << "Failed with Error: " << os.last_error_text() << std::endl;
}

void Touch::initialise_contacts() {
    const int r = finger_radius;
    for (size_t i = 0; i < contacts.size(); ++i) {
        auto& c = contacts[i];
        c = platform::PointerTouchInfo{};
        c.pointerInfo.pointerType = PT_TOUCH;
        // The index serves as the contact's id, which stays the same from frame to frame so that
        // the system can follow each finger.
        c.pointerInfo.pointerId = static_cast<uint32_t>(i);
        c.pointerInfo.ptPixelLocation = pointerInfo.ptPixelLocation;
        c.pointerInfo.pointerFlags = 0;
        c.touchFlags = TOUCH_FLAG_NONE;
        c.touchMask = TOUCH_MASK_ALL;
        const Point p = pointerInfo.ptPixelLocation;
        // A square around the point: with a radius of 5, the point (950, 540) gives 945 to 955
        // across and 535 to 545 down.
        c.rcContact = {p.x - r, p.y - r, p.x + r, p.y + r};
        c.orientation = 90;
        c.pressure = 32000;
    }
    _down = {false, false};
}

// The right and bottom edges are exclusive, so a desktop from 0 to 1920 allows x up to 1919. The
// inner max keeps the upper bound from falling below the lower one on an empty desktop, which
// std::clamp does not permit.
Touch::Point Touch::clamp(Point p) const {
    return {std::clamp(p.x, _desktop.left, std::max(_desktop.left, _desktop.right - 1)),
            std::clamp(p.y, _desktop.top, std::max(_desktop.top, _desktop.bottom - 1))};
}

// Moves the contact and its rectangle together. The radius is read on every call, so a changed
// setting takes effect with the next position. An index beyond the two contacts throws.
void Touch::set_contacts(Point coordinate, size_t index) {
    const Point p = clamp(coordinate);
    auto& c = contacts.at(index);
    c.pointerInfo.ptPixelLocation = p;
    const int r = finger_radius;
    c.rcContact.left = p.x - r;
    c.rcContact.right = p.x + r;
    c.rcContact.top = p.y - r;
    c.rcContact.bottom = p.y + r;
}

void Touch::singletap(Point coordinates) {
    if (_set_up) {
        auto& os = platform::os();
        // As a press does: a contact already down moves rather than going down again (the
        // system refuses that), and the second contact lifts in the same frame.
        std::vector<platform::PointerTouchInfo> frame;
        contacts[0].pointerInfo.pointerFlags = _down[0] ? UPDATE_FLAGS : DOWN_FLAGS;
        set_contacts(coordinates, 0);
        frame.push_back(contacts[0]);
        for (size_t i = 1; i < contacts.size(); ++i)
            if (_down[i]) {
                contacts[i].pointerInfo.pointerFlags = UP_FLAGS;
                frame.push_back(contacts[i]);
            }
        // The state changes only if the system took the frame. After a refusal _down[0] still
        // tells whether an earlier press is holding the contact, and in that case it is lifted
        // below.
        if (os.inject_touch_input(frame))
            _down = {true, false};
        else
            std::cout << " Failed with Error: " << os.last_error_text() << std::endl;
        if (_down[0]) {
            contacts[0].pointerInfo.pointerFlags = UP_FLAGS;
            if (!os.inject_touch_input({contacts[0]}))
                std::cout << "Failed with Error: " << os.last_error_text() << std::endl;
            else
                std::cout << "Tap Succeeded!" << std::endl;
        }
        _down = {false, false};
    }
    mousejiggle(coordinates);
}

// Tracks whether two points are arriving: the first such call sets multitouch_activated, the next
// also sets multiple_flags_updated, and a single point clears both. The choice between down, move
// and lift in update() rests on _down instead.
void Touch::check_number_of_touchpoints(const std::vector<Point>& coordinates) {
    const size_t n = coordinates.size();
    if (n > 1 && !multitouch_activated) {
        // The second contact goes down beside the first, which stays down: a drag is never
        // lifted and put down again because the other hand joined it.
        multitouch_activated = true;
    } else if (n > 1 && multitouch_activated) {
        multiple_flags_updated = true;
    } else if (n == 1) {
        multitouch_activated = false;
        multiple_flags_updated = false;
    }
}

void Touch::update(const std::vector<Point>& coordinates, bool press) {
    (void)press;  // the down state of each contact decides between DOWN and UPDATE
    if (!_set_up || coordinates.empty()) return;
    // Points beyond the second are ignored.
    const size_t n = std::min(coordinates.size(), contacts.size());
    check_number_of_touchpoints(coordinates);
    std::vector<platform::PointerTouchInfo> frame;
    // Changes are collected in a copy, so that _down still describes what the system holds if it
    // refuses the frame.
    std::array<bool, 2> down_after = _down;
    for (size_t i = 0; i < n; ++i) {
        // With only the first contact down and two points given, the first moves and the second
        // goes down. If the next call brings one point, the first moves again and the second
        // lifts.
        contacts[i].pointerInfo.pointerFlags = _down[i] ? UPDATE_FLAGS : DOWN_FLAGS;
        set_contacts(coordinates[i], i);
        frame.push_back(contacts[i]);
        down_after[i] = true;
    }
    // A contact left out while down lifts in the same frame.
    for (size_t i = n; i < contacts.size(); ++i)
        if (_down[i]) {
            contacts[i].pointerInfo.pointerFlags = UP_FLAGS;
            frame.push_back(contacts[i]);
            down_after[i] = false;
        }
    if (platform::os().inject_touch_input(frame)) {
        _down = down_after;
    } else {
        // Lifts whatever was down before the refused frame and clears the state, so the next
        // update starts with fresh contacts. The early return above guarantees a first point.
        touchup(coordinates[0]);
    }
}

// Contacts lift where they last were; the argument only says where to put the mouse cursor
// afterwards, and nothing moves without it.
void Touch::touchup(std::optional<Point> jiggle_to) {
    if (_set_up) {
        std::vector<platform::PointerTouchInfo> frame;
        for (size_t i = 0; i < contacts.size(); ++i) {
            contacts[i].pointerInfo.pointerFlags = UP_FLAGS;
            if (_down[i]) frame.push_back(contacts[i]);
        }
        // Lifting a contact that is not down would make the system refuse the whole frame.
        if (!frame.empty()) platform::os().inject_touch_input(frame);
        _down = {false, false};
    }
    mousejiggle(jiggle_to);
}

void Touch::mousejiggle(std::optional<Point> coordinates) {
    if (coordinates) platform::os().direct_move_to(coordinates->x, coordinates->y);
}

// ---------------------------------------------------------------------------------------------

DesktopTouch::DesktopTouch(AreaOfInterest& aoi)
    : _aoi(aoi),
      _touch(std::make_unique<Touch>(static_cast<int>(Settings::reading().whole("handlers/touch/radius")))),
      _cursor(1, aoi.monitor_tracker()),
      _off_hand_smoother(1) {
    _bind_settings([this](const Settings& settings) -> SettingsCommit {
        const int radius = static_cast<int>(settings.whole("handlers/touch/radius"));
        const long window = smoothing_window(settings, "handlers/touch/smoothing");
        // The window covers both hands, so that the two contacts lag equally. The radius is also
        // read in the initialiser list because Touch needs one to be built.
        return [=, this] {
            _touch->finger_radius = radius;
            _cursor.set_smoothing(window);
            _off_hand_smoother.set_window(window);
        };
    });
    platform::os().set_failsafe(false);
}

void DesktopTouch::move_cursor(double cam_x, double cam_y) { _cursor.move(_aoi.convert_xy(cam_x, cam_y)); }

void DesktopTouch::singletap() {
    _cursor.restart_smoothing();
    _touch->singletap(platform::os().cursor_position());
}

// Leaves the first contact down, unlike singletap(), until release() lifts it. A second contact
// still down is lifted.
void DesktopTouch::tap() {
    if (!_touch->is_down(0)) _cursor.restart_smoothing();
    _touch->update({platform::os().cursor_position()}, false);
}

void DesktopTouch::press(std::optional<std::pair<double, double>> off_hand_coords) {
    // Repeated presses continue a drag, so the average restarts only when the finger is about to
    // go down; restarting on each call would undo the smoothing.
    if (!_touch->is_down(0)) _cursor.restart_smoothing();
    const auto cursor = platform::os().cursor_position();
    if (!off_hand_coords) {
        _touch->update({cursor}, true);
        return;
    }
    // The off hand may join late or return, and its new contact must not be averaged with places
    // from the previous one.
    if (!_touch->is_down(1)) _off_hand_smoother.restart();
    // Held to the active monitor before averaging, just as PointerCursor::move() does for the main
    // hand.
    const auto [sx, sy] = _off_hand_smoother.smooth(_aoi.monitor_tracker().clamp_xy(
        _aoi.convert_xy(off_hand_coords->first, off_hand_coords->second)));
    const platform::Point off{platform::truncate_to_int(sx), platform::truncate_to_int(sy)};
    _touch->update({cursor, off}, true);
}

void DesktopTouch::release() { _touch->touchup(platform::os().cursor_position()); }

std::vector<std::pair<std::string, HandlerFunc>> DesktopTouch::handler_functions() {
    const Signature none{};
    return {
        {"move_cursor",
         {[this](const TriggerArgs& a) { move_cursor(a[0].as_number(), a[1].as_number()); },
          Signature{{ParamShape{arg::Number, false}, ParamShape{arg::Number, false}}},
          "DesktopTouch.move_cursor"}},
        {"singletap", {[this](const TriggerArgs&) { singletap(); }, none, "DesktopTouch.singletap"}},
        {"tap", {[this](const TriggerArgs&) { tap(); }, none, "DesktopTouch.tap"}},
        {"press",
         {[this](const TriggerArgs& a) {
              // None means a one-finger press; a point is the off hand's camera position and asks
              // for the second contact.
              if (a[0].is_none()) return press(std::nullopt);
              press(std::pair{a[0].as_point().x, a[0].as_point().y});
          },
          Signature{{ParamShape{arg::None | arg::Point, false}}}, "DesktopTouch.press"}},
        {"release", {[this](const TriggerArgs&) { release(); }, none, "DesktopTouch.release"}},
    };
}

}  // namespace zv
