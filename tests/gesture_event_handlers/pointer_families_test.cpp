/*
 * Checks that handler functions looked up by family and function name are built on shared objects
 * and keep those objects alive. A lookup creates the family's missing dependencies first, stores
 * each object in a named slot and returns a callable bound to it. Later lookups reuse the slots,
 * so a monitor change made through one family shows in the others.
 */
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_event_handlers/pointer_families.h"
#include "tests/gesture_event_handlers/pointer_fixture.h"

using namespace zv;
using S = std::vector<std::string>;

class PointerFamiliesTest : public test::PointerTest {
protected:
    // Runs after the registry member is constructed, so the families need to be known only by the
    // first lookup. It runs once for each test, so registering again in the same process has to
    // work.
    void SetUp() override { register_pointer_handler_families(); }
    // The fixture's base class owns this view and outlives the registry, which is a member of the
    // derived class.
    GestureEventHandlers registry{[](const std::optional<std::string>&) {}, &view()};
};

TEST_F(PointerFamiliesTest, LookupsBuildSharedObjectsInOrder) {
    rec->monitors = {{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}};
    try {
        registry.get_handler_func("AOIMouse", "nope");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Attempt to get an undefined event handler function:nope from AOIMouse");
    }
    // The failed lookup still built the mouse and what it depends on, dependencies first.
    EXPECT_EQ(registry.slot_names(), (S{"monitor_tracker", "area_of_interest", "aoi_mouse"}));

    // One tracker for everyone: switching the monitor moves the desktop mouse too.
    registry.get_handler_func("MonitorTracker", "change_monitor").func({});
    registry.get_handler_func("DesktopMouse", "move_cursor").func({0.5, 0.5});
    EXPECT_EQ(rec->cursor_position(), (platform::Point{1500, 500}));
    registry.get_handler_func("DesktopTouch", "tap");
    registry.get_handler_func("DesktopPenInput", "update_pen");
    registry.get_handler_func("NoseBox", "show_nose_box");
    // The method exists on the class, but the family offers it only under the name show_nose_box.
    EXPECT_THROW(registry.get_handler_func("NoseBox", "update_nose_box"), RuntimeError);
    EXPECT_EQ(registry.slot_names(), (S{"monitor_tracker", "area_of_interest", "aoi_mouse", "desktop_mouse",
                                        "desktop_touch", "desktop_pen", "nose_box"}));
    // Still on monitor 1: the later lookups did not replace the tracker with a fresh one, which
    // would start at 0.
    EXPECT_EQ(registry.get<MonitorTracker>("monitor_tracker")->current_monitor(), 1);
}

TEST_F(PointerFamiliesTest, BoundFunctionsKeepEveryObjectTheyUse) {
    rec->monitors = {{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}};
    auto view = std::make_shared<View>(View::Settings{480, 640, "short lived"}, true, true);
    // Weak pointers watch the objects without keeping them alive.
    std::weak_ptr<View> view_alive = view;
    std::weak_ptr<AreaOfInterest> area_alive;
    std::weak_ptr<MonitorTracker> tracker_alive;
    HandlerFunc move, click, next_monitor;
    {
        // The view is moved in, so the test itself holds no owning reference to it afterwards.
        GestureEventHandlers short_lived{[](const std::optional<std::string>&) {}, std::move(view)};
        move = short_lived.get_handler_func("AOIMouse", "move_cursor");
        click = short_lived.get_handler_func("AOIMouse", "left_click");
        next_monitor = short_lived.get_handler_func("MonitorTracker", "change_monitor");
        area_alive = short_lived.get<AreaOfInterest>("area_of_interest");
        tracker_alive = short_lived.get<MonitorTracker>("monitor_tracker");
    }
    EXPECT_FALSE(view_alive.expired() || area_alive.expired() || tracker_alive.expired());
    // The area of interest, its monitor tracker and its view are all still there to use.
    next_monitor.func({});
    move.func({0.5, 0.5});
    click.func({});
    EXPECT_EQ(rec->cursor_position(), (platform::Point{1500, 500}));
    EXPECT_EQ(rec->log(), (S{"move 1500 500", "down left", "up left"}));
    // Dropping the three functions releases the last owners, so a cycle among the objects would
    // show up as a pointer that has not expired.
    move = click = next_monitor = HandlerFunc{};
    EXPECT_TRUE(view_alive.expired());
    EXPECT_TRUE(area_alive.expired());
    EXPECT_TRUE(tracker_alive.expired());
}
