/*
 * Checks the tables of named functions that the pointer handlers offer to triggers: which names
 * they hold, which argument shapes they accept and what a call does. A call goes from the table
 * entry to the handler behind it, and its effect is read from the recording backend or from the
 * element on the view. Shape checks and calls are separate, so a value can have an accepted shape
 * and still be refused when the function runs.
 */
#include <gtest/gtest.h>

#include <map>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/desktop_pen.h"
#include "scripts/gesture_event_handlers/desktop_touch.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_event_handlers/nose_box.h"
#include "scripts/tools/display_element.h"
#include "tests/gesture_event_handlers/pointer_fixture.h"

using namespace zv;
using S = std::vector<std::string>;

namespace {
using Table = std::vector<std::pair<std::string, HandlerFunc>>;
// Keeps the table's order, so the comparisons below also fix the order in which functions are
// offered.
S names(const Table& t) {
    S out;
    for (const auto& [name, f] : t) out.push_back(name);
    return out;
}
// The reference points into the table, so the table must outlive it; the callers below that keep
// one hold the table in a local variable first.
const HandlerFunc& find(const Table& t, const std::string& name) {
    for (const auto& [n, f] : t)
        if (n == name) return f;
    throw std::runtime_error("no " + name);
}
}  // namespace

class PointerFunctionsTest : public test::PointerTest {};

TEST_F(PointerFunctionsTest, EachFamilyOffersItsFunctionNames) {
    rec->monitors = {{0, 0, 1000, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    NoseBox box(view(), t);
    DesktopMouse desktop(t);
    AOIMouse mouse(aoi);
    DesktopTouch touch(aoi);
    DesktopPenInput pen(aoi);
    const S mouse_names{"move_cursor", "move_cursor_relative", "left_click", "left_press", "left_release",
                        "right_click", "right_press", "right_release", "double_click", "scroll", "zoom"};
    EXPECT_EQ(names(desktop.handler_functions()), mouse_names);
    EXPECT_EQ(names(mouse.handler_functions()), mouse_names);
    // The entry's own name carries the class as a prefix, while the table key is the bare function
    // name.
    EXPECT_EQ(find(mouse.handler_functions(), "zoom").name, "AOIMouse.zoom");
    EXPECT_EQ(names(touch.handler_functions()), (S{"move_cursor", "singletap", "tap", "press", "release"}));
    EXPECT_EQ(names(pen.handler_functions()),
              (S{"move_cursor", "tap", "press", "release", "update_pressure", "eraser_activate",
                 "eraser_deactivate", "update_pen"}));
    EXPECT_EQ(names(aoi.handler_functions()), S{"update_spacing_level"});
    EXPECT_EQ(names(t.handler_functions()), S{"change_monitor"});
    EXPECT_EQ(names(box.handler_functions()), (S{"show_nose_box", "update_nose_box_centre", "remove_nose_box"}));
}

TEST_F(PointerFunctionsTest, TriggerCallsReachTheHandlers) {
    rec->monitors = {{0, 0, 1000, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    AOIMouse mouse(aoi);
    DesktopTouch touch(aoi);
    NoseBox box(view(), t);
    // Drops whatever building the handlers recorded, so the log below holds only the triggered
    // calls.
    rec->clear();

    const auto mf = mouse.handler_functions();
    find(mf, "move_cursor").func({0.5, 0.5});
    find(mf, "scroll").func({1.0});
    EXPECT_EQ(rec->log(), (S{"move 500 500", "scroll 0 3"}));

    // Shapes: a level may be left out or none; a point or none for the touch press.
    const auto af = aoi.handler_functions();
    const auto& level = find(af, "update_spacing_level");
    EXPECT_TRUE(level.accepts.accepts(CallShape{}));
    EXPECT_TRUE(level.accepts.accepts(CallShape{std::vector<ArgKinds>{arg::Number}}));
    EXPECT_FALSE(level.accepts.accepts(CallShape{std::vector<ArgKinds>{arg::Point}}));
    level.func({});
    // Called without a level, the function hides the box, and the element then has no start
    // corner.
    EXPECT_FALSE(dynamic_cast<AreaOfInterestElement*>(view().element("area_of_interest_element"))->aoi_start());
    level.func({2});
    // Level 2 is the last of the spacings 0.5, 0.25 and 0.1.
    EXPECT_DOUBLE_EQ(aoi.current_height_spacing(), 0.1);
    // A fraction is a number and fits the accepted shape, but a level has to be whole, so the call
    // itself throws. The 7 is whole but outside 0 to 2.
    EXPECT_THROW(level.func({1.5}), TypeError);
    EXPECT_THROW(level.func({7}), RuntimeError);

    const auto tf = touch.handler_functions();
    // The argument may be none, but it cannot be left out.
    EXPECT_FALSE(find(tf, "press").accepts.accepts(CallShape{}));
    find(tf, "tap").func({});
    find(tf, "press").func({TriggerPoint{0.5, 0.5}});
    // Only the last frame counts here, after those of the tap: one contact at the cursor and a
    // second from the given point.
    EXPECT_EQ(rec->touch_frames().back().size(), 2u);

    const auto bf = box.handler_functions();
    find(bf, "update_nose_box_centre").func({TriggerPoint{0.25, 0.75}});
    find(bf, "show_nose_box").func({TriggerPoint{0.3, 0.3}});
    // The point passed to the show call is the nose, not the centre, so the box keeps the centre
    // set just before.
    EXPECT_EQ(dynamic_cast<NoseBoxElement*>(view().element("nose_box_display_element"))->nose_box_centre.repr(),
              "(0.25, 0.75)");
}
