/*
 * Checks how the mouse handlers turn fractions and speeds into cursor moves, button events and
 * wheel steps. Most tests read the log and cursor of a recording backend, while the last one
 * repeats the mapping on a virtual X server. Positions pass through a monitor tracker, for one
 * mouse also through the area of interest, and then a moving average. The monitor layout and the
 * settings have to be in place before the tracker and handlers are built, since these read them
 * while being constructed.
 */
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/platform/x11_os.h"
#include "tests/gesture_event_handlers/pointer_fixture.h"
#include "tests/support/xvfb.h"

using namespace zv;
using S = std::vector<std::string>;

TEST(Smoother, MovingAverageOverItsWindow) {
    struct Case {
        long window;
        std::vector<double> in, out;
    };
    // Until the window is full the mean covers only the values so far: with a window of 3 the
    // second result is (10 + 20) / 2 = 15, and the fourth drops the 10 and gives (20 + 30 + 40) /
    // 3 = 30.
    const Case cases[] = {
        {3, {10, 20, 30, 40}, {10.0, 15.0, 20.0, 30.0}},
        {1, {7, -2.5, 3}, {7.0, -2.5, 3.0}},
        {2, {1, 2, 3}, {1.0, 1.5, 2.5}},
    };
    for (const auto& c : cases) {
        Smoother s(c.window);
        for (size_t i = 0; i < c.in.size(); ++i) EXPECT_DOUBLE_EQ(s.smooth(c.in[i]), c.out[i]);
    }
    EXPECT_THROW(Smoother(0), ValueError);
}

class MouseTest : public test::PointerTest {};

TEST_F(MouseTest, AoiMouseAveragesConvertedPointsAndTruncates) {
    use_config(test::pointer_config("[0.5]", 2));
    rec->monitors = {{0, 0, 1000, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    AOIMouse mouse(aoi);
    mouse.move_cursor(0.5, 0.5);  // first point: the converted point itself
    EXPECT_EQ(rec->cursor_position(), (platform::Point{500, 500}));
    // 0.0375 of the image width is 100 desktop pixels here; a window of 2 moves half of it.
    mouse.move_cursor(0.5 + 0.0375, 0.5);
    EXPECT_EQ(rec->cursor_position(), (platform::Point{550, 500}));
    mouse.move_cursor_relative(5, -3);
    EXPECT_EQ(rec->cursor_position(), (platform::Point{555, 497}));
    // The relative move does not enter the average.
    mouse.move_cursor(0.5 + 0.0375, 0.5);
    // The window now holds 600 twice, so the result is 600 even though the cursor stood at 555.
    EXPECT_EQ(rec->cursor_position(), (platform::Point{600, 500}));
    // This x converts to about 500.27, and its mean with 600 is about 550.13; y averages to about
    // 500.11. Both lose their fraction.
    mouse.move_cursor(0.5001, 0.50011);
    EXPECT_EQ(rec->cursor_position(), (platform::Point{550, 500}));
}

TEST_F(MouseTest, DesktopMouseUsesFractionsOfTheActiveMonitor) {
    rec->monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1040}};
    MonitorTracker t;
    DesktopMouse mouse(t);
    t.change_monitor();
    mouse.move_cursor(0.25, 0.999);
    // x is 1920 + 0.25 * 1920 = 2400, and y is 0.999 * 1040 = 1038.96, cut to 1038.
    EXPECT_EQ(rec->cursor_position(), (platform::Point{2400, 1038}));
}

TEST_F(MouseTest, SlowRelativeMovesStillArrive) {
    MonitorTracker t;
    DesktopMouse mouse(t);
    rec->cursor = {100, 100};
    // Each step is under a pixel and would vanish if cut by itself. The fractions add up to 2.0
    // and -1.5, of which the whole parts 2 and -1 reach the cursor.
    for (int i = 0; i < 5; ++i) mouse.move_cursor_relative(0.4, -0.3);
    EXPECT_EQ(rec->cursor_position(), (platform::Point{102, 99}));
}

TEST_F(MouseTest, ButtonsClicksAndWheel) {
    MonitorTracker t;
    DesktopMouse mouse(t);
    mouse.right_press();
    mouse.right_release();
    mouse.double_click();
    mouse.left_click();
    mouse.left_press();
    mouse.left_release();
    mouse.right_click();
    mouse.scroll(0);    // nothing
    mouse.scroll(0.5);  // scroll speed 3
    // A double click is two full down and up pairs, and the scroll of 0 leaves no entry at all.
    EXPECT_EQ(rec->log(), (S{"down right", "up right", "down left", "up left", "down left", "up left",
                             "down left", "up left", "down left", "up left", "down right", "up right",
                             "scroll 0 1.5"}));
}

TEST_F(MouseTest, ZoomSmoothsTheMultipliedSpeedBetweenCtrlDownAndUp) {
    MonitorTracker t;
    DesktopMouse mouse(t);  // zoom smoothing 2, speed 2
    // Times 2 the speeds are 2, 6, -8, -4, 0, 0. The wheel gets 2, then (2 + 6) / 2 = 4, then -8
    // alone after the change of sign, then -6 and -2. A speed of 0 does not restart the average.
    for (double speed : {1, 3, -4, -2, 0, 0}) mouse.zoom(speed);
    // The turn to zooming out starts the average afresh; a mean of 0 sends no wheel input.
    EXPECT_EQ(rec->log(), (S{"key_down controller:ctrl", "scroll 0 2", "key_up controller:ctrl",
                             "key_down controller:ctrl", "scroll 0 4", "key_up controller:ctrl",
                             "key_down controller:ctrl", "scroll 0 -8", "key_up controller:ctrl",
                             "key_down controller:ctrl", "scroll 0 -6", "key_up controller:ctrl",
                             "key_down controller:ctrl", "scroll 0 -2", "key_up controller:ctrl",
                             "key_down controller:ctrl", "key_up controller:ctrl"}));
}

namespace {
// Records key events like its base but throws on wheel input, so a zoom breaks off between ctrl
// down and ctrl up.
class FailingWheel : public platform::RecordingOS {
public:
    void scroll(double, double) override { throw RuntimeError("wheel refused"); }
};
}  // namespace

TEST_F(MouseTest, FailingWheelStillReleasesCtrl) {
    auto failing = std::make_shared<FailingWheel>();
    // Takes over from the fixture's backend for this test, which is why the log is read from
    // failing and not from rec.
    platform::ScopedOS scoped_failing(failing);
    MonitorTracker t;
    DesktopMouse mouse(t);
    EXPECT_THROW(mouse.zoom(1), RuntimeError);
    EXPECT_EQ(failing->log(), (S{"key_down controller:ctrl", "key_up controller:ctrl"}));
}

TEST_F(MouseTest, SettingOfTheWrongKindFailsConstruction) {
    use_config(R"({"handlers": {"mouse": {"smoothing": 1}, "zoom": {"speed": "fast"}}})");
    MonitorTracker t;
    // The bad speed has to surface while the mouse is built, not at the first zoom.
    EXPECT_THROW(DesktopMouse mouse(t), TypeError);
}

// The real X server: two monitors side by side, a bar along the bottom, and the area-of-interest
// mouse on the right monitor.
TEST(MouseOnX11, CursorLandsWhereTheMappingSays) {
    test::Xvfb x("3840x1080x24");
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "screen"}), 0);
    // One 3840-pixel screen is split into two logical monitors, and the tracker created further
    // down picks up this layout once.
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}), 0);
    ASSERT_EQ(x.run({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                     "0, 0, 3840, 1040"}),
              0);
    platform::ScopedOS scoped(std::make_shared<platform::X11OS>());
    test::TempDataFolder data;
    data.write("config.json", test::pointer_config());
    View view(View::Settings{480, 640, "x"}, true, true);
    MonitorTracker t;
    t.change_monitor();
    AreaOfInterest aoi(view, t);
    AOIMouse mouse(aoi);
    mouse.move_cursor(0.6, 0.4);  // (3157.33, 312.0)
    EXPECT_EQ(platform::os().cursor_position(), (platform::Point{3157, 312}));
    DesktopMouse desktop(t);
    desktop.move_cursor(0.0, 1.0);  // bottom left of the right monitor's work area, not the bar below
    // The fraction 1.0 converts to y 1040, one past the work area, so the handler holds the cursor
    // at 1039.
    EXPECT_EQ(platform::os().cursor_position(), (platform::Point{1920, 1039}));
}
