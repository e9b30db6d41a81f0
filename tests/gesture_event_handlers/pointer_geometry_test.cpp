/*
 * Checks the geometry under the pointer handlers: fractions of a monitor's work area, the smaller
 * area-of-interest box that stands for the whole monitor, and the nose box drawn on the camera
 * frame. The tracker reads the monitors once when it is built and holds the active index. The area
 * of interest keeps a reference to it, taking the monitor's position at each conversion but its
 * shape only when a level is set. What is drawn is read back through elements on the view.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_event_handlers/nose_box.h"
#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "tests/gesture_event_handlers/pointer_fixture.h"

using namespace zv;
using platform::WorkArea;

namespace {
// A 1920-wide primary and a monitor right of it with a 40-pixel bar at the bottom.
const std::vector<WorkArea> kTwo = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1040}};
}  // namespace

class MonitorTrackerTest : public test::PointerTest {};

TEST_F(MonitorTrackerTest, CyclesThroughTheMonitorsInSystemOrder) {
    // The third monitor lies up and to the left of the first, yet comes last, so the order is the
    // system's and not that of position.
    rec->monitors = {{0, 0, 100, 100}, {100, 0, 300, 100}, {-50, -50, 0, 0}};
    MonitorTracker t;
    EXPECT_EQ(t.current_monitor(), 0);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        t.change_monitor();
        seen.push_back(t.current_monitor());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    // A monitor connected later is never seen.
    rec->monitors.push_back({300, 0, 400, 100});
    t.change_monitor();
    t.change_monitor();
    // From 1, two changes give 2 and then 0; a fourth monitor in the list would have given 3.
    EXPECT_EQ(t.current_monitor(), 0);

    rec->monitors = {{0, 0, 1920, 1040}};
    MonitorTracker one;
    one.change_monitor();
    EXPECT_EQ(one.current_monitor(), 0);
    EXPECT_EQ(one.get_monitor_size(), (std::pair{1920, 1040}));
    EXPECT_DOUBLE_EQ(one.get_screen_ratio(), 1920.0 / 1040.0);
}

TEST_F(MonitorTrackerTest, ConvertsFractionsOfTheActiveWorkAreaWithoutClamping) {
    rec->monitors = {kTwo[0], kTwo[1], {-1280, 0, 0, 1024}};
    MonitorTracker t;
    t.change_monitor();
    struct Case {
        double fx, fy, x, y;
    };
    // The fraction -0.1 gives 1920 - 192 = 1728, a point on the left monitor, and 1.0 gives the
    // edge one past the last pixel. Keeping the cursor on the screen is thus left to the callers.
    for (const Case& c : {Case{0.5, 0.5, 2880.0, 520.0}, Case{1.0, 1.0, 3840.0, 1040.0},
                          Case{0.0, 0.0, 1920.0, 0.0}, Case{-0.1, 0.5, 1728.0, 520.0}}) {
        const auto [x, y] = t.convert_xy(c.fx, c.fy);
        EXPECT_DOUBLE_EQ(x, c.x) << c.fx;
        EXPECT_DOUBLE_EQ(y, c.y) << c.fy;
    }
    t.change_monitor();  // left of the primary
    EXPECT_DOUBLE_EQ(t.convert_xy(0, 0).first, -1280.0);
}

TEST_F(MonitorTrackerTest, NoMonitorIsALookupError) {
    rec->monitors = {};
    try {
        MonitorTracker t;
        FAIL();
    } catch (const KeyError& e) {
        // The error carries the index that was looked up, which is 0 for a new tracker.
        EXPECT_EQ(e.parts(), std::vector<std::string>{"0"});
    }
}

class AreaOfInterestTest : public test::PointerTest {
protected:
    // Gives null when the element is missing or of another type, so a test checks it before the
    // first use.
    const AreaOfInterestElement* element() {
        return dynamic_cast<const AreaOfInterestElement*>(view().element("area_of_interest_element"));
    }
};

TEST_F(AreaOfInterestTest, WorkedExampleOnTheSecondMonitor) {
    rec->monitors = kTwo;
    MonitorTracker t;
    t.change_monitor();
    AreaOfInterest aoi(view(), t);  // level 0: height spacing 0.5, shown at once
    // The width spacing is the height spacing times the screen ratio over the picture ratio, here
    // about 0.692, so that the box has the shape of the monitor.
    EXPECT_NEAR(aoi.current_width_spacing(), 0.5 * (1920.0 / 1040.0) / (640.0 / 480.0), 1e-12);
    ASSERT_NE(element(), nullptr);
    // The box is centred on the picture: its left edge is (0.5 - 0.346) * 640 = 98.46, cut to 98,
    // and its top edge is 0.25 * 480 = 120.
    EXPECT_EQ(element()->aoi_start(), cv::Point(98, 120));
    EXPECT_EQ(element()->aoi_end(), cv::Point(541, 360));

    auto [x, y] = aoi.convert_xy(0.6, 0.4);
    // The point is 0.1 right of the centre, which is 0.1 / 0.692 = 0.144 of the screen width, so x
    // is 2880 + 277.33. For y, -0.1 / 0.5 + 0.5 = 0.3 of 1040 is 312.
    EXPECT_NEAR(x, 3157.3333333, 1e-6);
    EXPECT_NEAR(y, 312.0, 1e-9);
    // The lower right corner of the box maps to the lower right corner of the work area.
    std::tie(x, y) = aoi.convert_xy(0.5 + aoi.current_width_spacing() / 2, 0.75);
    EXPECT_NEAR(x, 3840.0, 1e-9);
    EXPECT_NEAR(y, 1040.0, 1e-9);
    std::tie(x, y) = aoi.convert_xy(0.5, 0.5);
    EXPECT_DOUBLE_EQ(x, 2880.0);
    EXPECT_DOUBLE_EQ(y, 520.0);
}

TEST_F(AreaOfInterestTest, SmallerBoxMovesThePointerFurther) {
    rec->monitors = {{0, 0, 1000, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    // A hand move of 0.1 is 0.1 / 0.5 = 0.2 of the 1000 pixels at level 0 and 0.1 / 0.25 = 0.4 at
    // level 1.
    const std::pair<long, double> cases[] = {{0, 200.0}, {1, 400.0}};  // spacing 0.5, 0.25
    for (const auto& [level, expected] : cases) {
        aoi.update_spacing_level(level);
        EXPECT_NEAR(aoi.convert_xy(0.5, 0.6).second - aoi.convert_xy(0.5, 0.5).second, expected, 1e-9);
    }
}

TEST_F(AreaOfInterestTest, HidingAndInvalidLevels) {
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    aoi.update_spacing_level(1);
    const auto before = aoi.convert_xy(0.7, 0.2);
    const auto start = element()->aoi_start();
    aoi.update_spacing_level(std::nullopt);  // hidden; conversions unchanged
    EXPECT_FALSE(element()->aoi_start());
    EXPECT_EQ(aoi.convert_xy(0.7, 0.2), before);
    aoi.update_spacing_level(1);
    // One past the last level and one below the first. The level must be checked before anything
    // is changed, as the box and the conversions have to stay as they were.
    for (long level : {3L, -1L}) {
        try {
            aoi.update_spacing_level(level);
            FAIL() << level;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.parts(), (std::vector<std::string>{"Attempt to set AOI to an invalid spacing level: ",
                                                           std::to_string(level),
                                                           ". Available levels are 0 - ", "2"}));
        }
        EXPECT_EQ(element()->aoi_start(), start);
        EXPECT_EQ(aoi.convert_xy(0.7, 0.2), before);
    }
}

TEST_F(AreaOfInterestTest, KeepsTheOldShapeAfterAMonitorChangeUntilTheNextLevel) {
    rec->monitors = {{0, 0, 1000, 1000}, {1000, 0, 3000, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    const double width = aoi.current_width_spacing();
    t.change_monitor();
    EXPECT_DOUBLE_EQ(aoi.current_width_spacing(), width);
    // The position follows the new monitor at once: 1000 + 0.5 * 2000 = 2000.
    EXPECT_DOUBLE_EQ(aoi.convert_xy(0.5, 0.5).first, 2000.0);
    aoi.update_spacing_level(0);
    // The screen ratio went from 1 to 2, so the width spacing goes from 0.375 to 0.75.
    EXPECT_DOUBLE_EQ(aoi.current_width_spacing(), width * 2);
}

TEST_F(AreaOfInterestTest, EmptyLevelListFailsConstruction) {
    use_config(test::pointer_config("[]"));
    MonitorTracker t;
    try {
        AreaOfInterest aoi(view(), t);
        FAIL();
    } catch (const RuntimeError& e) {
        // The constructor asks for level 0, and with no levels the last valid one is 0 - 1 = -1.
        EXPECT_EQ(e.parts()[1], "0");
        EXPECT_EQ(e.parts()[3], "-1");
    }
}

class NoseBoxTest : public test::PointerTest {
protected:
    NoseBoxElement* element() {
        return dynamic_cast<NoseBoxElement*>(view().element("nose_box_display_element"));
    }
};

TEST_F(NoseBoxTest, ShownAtOnceRemovedAndRecentredInMemoryOnly) {
    MonitorTracker t;
    NoseBox box(view(), t);
    ASSERT_NE(element(), nullptr);
    EXPECT_EQ(element()->nose_box_centre.repr(), "(0.5, 0.5)");

    box.remove_nose_box();
    EXPECT_TRUE(element()->nose_box_centre.is_none());

    box.update_nose_box_centre(Value::tuple({0.55, 0.45}));
    // A newly made Config sees the new centre, so the change is shared in memory, while the file
    // checked below keeps 0.5.
    EXPECT_EQ(Config().get_data("events/nose_tracking/nose_box_centre_X").repr(), "0.55");
    EXPECT_EQ(box.centre_y().repr(), "0.45");
    EXPECT_TRUE(element()->nose_box_centre.is_none());  // not redrawn until the next show
    // The argument is the nose point; the box is drawn at the stored centre.
    box.update_nose_box(Value::tuple({0.6, 0.4}));
    EXPECT_EQ(element()->nose_box_centre.repr(), "(0.55, 0.45)");
    EXPECT_NE(data.read("config.json").find("\"nose_box_centre_X\": 0.5,"), std::string::npos);

    box.update_nose_box_centre(Value::tuple({1, 0}));
    // Whole numbers stay whole and are not turned into 1.0 and 0.0.
    EXPECT_EQ(box.centre_x().repr(), "1");
    EXPECT_EQ(box.centre_y().repr(), "0");
}

TEST_F(NoseBoxTest, DrawsTheBoxAndTheNosePointOnTheFrame) {
    MonitorTracker t;
    NoseBox box(view(), t);
    box.update_nose_box(Value::tuple({0.75, 0.25}));
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    element()->update_display(frame);
    // Blue box edge at x = 640 * 0.45 = 288, red dot at (480, 120).
    EXPECT_EQ(frame.at<cv::Vec3b>(240, 288), cv::Vec3b(255, 0, 0));
    // OpenCV indexes by row and then column, so (120, 480) is x 480, y 120, and its colours run
    // blue, green, red.
    EXPECT_EQ(frame.at<cv::Vec3b>(120, 480), cv::Vec3b(0, 0, 255));
}
