/*
 * Drives the touch and pen injectors, and the desktop handlers built on them, against the
 * recording OS `rec`, then compares the recorded frames, call log, printed text and pointer
 * position with exact expectations. State carries over between calls on one injector: whether a
 * contact or pen is down, and where, decides if the next frame is a down, an update or a lift.
 * Set-up happens in the constructors, so a test that wants it to fail must prepare `rec` first.
 * Tests that care only about later frames call clear() after construction to drop what set-up
 * recorded.
 */
#include <gtest/gtest.h>

#include <deque>

#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_pen.h"
#include "scripts/gesture_event_handlers/desktop_touch.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_event_handlers/pen_input.h"
#include "tests/gesture_event_handlers/pointer_fixture.h"

using namespace zv;
using platform::Point;
using S = std::vector<std::string>;

namespace {
// Compared as whole values, so one extra or missing bit fails a test. DOWN and UPDATE share the
// low bits 0x6, which UP lacks.
constexpr int32_t DOWN = 0x10006, UPDATE = 0x20006, UP = 0x40000;

// One contact of a frame: (id, flags, x, y).
struct C {
    uint32_t id;
    int32_t flags;
    int x, y;
    bool operator==(const C&) const = default;
};
// Lets a failed comparison print a readable contact, such as {0, 0x10006, 10, 10}. The switch back
// to std::dec keeps the coordinates, and whatever is printed next, out of hexadecimal.
std::ostream& operator<<(std::ostream& o, const C& c) {
    return o << "{" << c.id << ", 0x" << std::hex << c.flags << std::dec << ", " << c.x << ", " << c.y << "}";
}
// Reduces the recorded contacts to the four compared fields while keeping frame boundaries and
// contact order, so a contact sent in a separate frame does not equal one sent in the same frame.
std::vector<std::vector<C>> frames(const platform::RecordingOS& rec) {
    std::vector<std::vector<C>> out;
    for (const auto& frame : rec.touch_frames()) {
        out.emplace_back();
        for (const auto& c : frame)
            out.back().push_back({c.pointerInfo.pointerId, c.pointerInfo.pointerFlags,
                                  c.pointerInfo.ptPixelLocation.x, c.pointerInfo.ptPixelLocation.y});
    }
    return out;
}
using F = std::vector<std::vector<C>>;
}  // namespace

class TouchTest : public test::PointerTest {};

// The log also fixes the order within a tap: both frames are injected before the pointer moves.
TEST_F(TouchTest, SetUpAndSingleTapRecords) {
    testing::internal::CaptureStdout();
    Touch touch(5);
    touch.singletap({100, 200});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initialized Touch Injection\nTap Succeeded!\n");
    EXPECT_EQ(rec->log(), (S{"touch_init 2 1", "touch 1", "touch 1", "move 100 200"}));
    const auto recorded = rec->touch_frames();
    // Has to stop the test on a wrong count, because the lines below index frames 0 and 1.
    ASSERT_EQ(recorded.size(), 2u);
    const auto& down = recorded[0][0];
    EXPECT_EQ(down.pointerInfo.pointerFlags, DOWN);
    // The 5 given to the constructor is the distance from the centre to each side: 100 - 5 = 95
    // and 200 + 5 = 205.
    EXPECT_EQ(down.rcContact, (platform::Rect{95, 195, 105, 205}));
    EXPECT_EQ(recorded[1][0].pointerInfo.pointerFlags, UP);
    for (const auto& frame : recorded)
        for (const auto& c : frame) {
            EXPECT_EQ(c.pointerInfo.pointerType, 2u);
            EXPECT_EQ(c.touchMask, 7);
            EXPECT_EQ(c.touchFlags, 0);
            EXPECT_EQ(c.orientation, 90u);
            EXPECT_EQ(c.pressure, 32000u);
        }
}

// Touch is built before the capture starts, so its set-up message stays out of the compared text.
// The expected messages differ by a leading space: the refused down has one, the refused lift does
// not.
TEST_F(TouchTest, RefusedTapFramesReportTheSystemText) {
    Touch touch;
    rec->error_text = "Access is denied.";
    // A refused down leaves nothing to lift; a refused lift is reported as such.
    for (const auto& [results, shown] : std::vector<std::pair<std::deque<bool>, std::string>>{
             {{false}, " Failed with Error: Access is denied.\n"}, {{true, false}, "Failed with Error: Access is denied.\n"}}) {
        rec->clear();
        rec->touch_inject_results = results;
        testing::internal::CaptureStdout();
        touch.singletap({10, 10});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), shown);
        // Refused frames are recorded too: {false} gives one frame, {true, false} gives two.
        EXPECT_EQ(rec->touch_frames().size(), results.size());
        EXPECT_EQ(rec->cursor_position(), (Point{10, 10}));  // the pointer is still moved
    }
}

// The tap reuses contact 0, which is already down, so its first frame is an update. Contact 1 has
// no point in the tap and lifts in that same frame at its last position, (50, 50). After the tap
// nothing is down, so the next update starts with DOWN.
TEST_F(TouchTest, ATapWhileContactsAreDownFollowsTheirState) {
    Touch touch;
    touch.update({{10, 10}, {50, 50}}, true);
    touch.singletap({20, 20});
    touch.update({{30, 30}}, true);
    EXPECT_EQ(frames(*rec), (F{{{0, DOWN, 10, 10}, {1, DOWN, 50, 50}},
                               {{0, UPDATE, 20, 20}, {1, UP, 50, 50}},
                               {{0, UP, 20, 20}},
                               {{0, DOWN, 30, 30}}}));
}

// The number of points passed decides which contacts exist. A contact left out of a call lifts
// where it was last seen, which is why contact 1 goes up at (51, 51).
TEST_F(TouchTest, OneAndTwoContactGesture) {
    Touch touch;
    rec->clear();
    touch.update({{10, 10}}, false);             // down
    touch.update({{11, 11}}, true);              // update
    touch.update({{12, 12}, {50, 50}}, true);    // contact 1 joins; contact 0 stays down
    touch.update({{13, 13}, {51, 51}}, true);    // both update
    touch.update({{14, 14}}, true);              // contact 0 update, contact 1 lifts
    touch.touchup(Point{14, 14});                // release
    EXPECT_EQ(frames(*rec), (F{{{0, DOWN, 10, 10}},
                               {{0, UPDATE, 11, 11}},
                               {{0, UPDATE, 12, 12}, {1, DOWN, 50, 50}},
                               {{0, UPDATE, 13, 13}, {1, UPDATE, 51, 51}},
                               {{0, UPDATE, 14, 14}, {1, UP, 51, 51}},
                               {{0, UP, 14, 14}}}));
    const auto log = rec->log();
    EXPECT_EQ(log.back(), "move 14 14");
    // Only the release brings the pointer back.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("move", 0) == 0; }), 1);
}

TEST_F(TouchTest, AfterALiftOrARefusedFrameThePressGoesDownAgain) {
    Touch touch;
    rec->clear();
    touch.update({{10, 10}}, true);  // nothing was down: a press starts the contact
    // Covers just the next frame; the lift that follows and the later press go through.
    rec->touch_inject_results = {false};
    touch.update({{20, 20}}, true);  // refused: everything lifts, pointer to the point
    touch.update({{30, 30}}, true);
    // Without a point the contact lifts at its last position, (30, 30).
    touch.touchup(std::nullopt);
    touch.touchup(std::nullopt);  // nothing down: nothing sent
    EXPECT_EQ(frames(*rec), (F{{{0, DOWN, 10, 10}},
                               {{0, UPDATE, 20, 20}},
                               {{0, UP, 20, 20}},
                               {{0, DOWN, 30, 30}},
                               {{0, UP, 30, 30}}}));
    const auto log = rec->log();
    EXPECT_NE(std::find(log.begin(), log.end(), "move 20 20"), log.end());
}

TEST_F(TouchTest, PointsAreClampedIntoTheDesktop) {
    rec->desktop = {-1280, 0, 1920, 1080};
    Touch touch(5);
    rec->clear();
    touch.update({{-5000, 2000}, {4000, -7}}, false);
    // The right and bottom edges are exclusive: 4000 becomes 1919 and 2000 becomes 1079, while
    // -5000 and -7 stop at the inclusive edges -1280 and 0.
    EXPECT_EQ(frames(*rec).back(), (std::vector<C>{{0, DOWN, -1280, 1079}, {1, DOWN, 1919, 0}}));
    // Only the centre is clamped. The contact rectangle is then built around it and may leave the
    // desktop: -1280 - 5 = -1285 and 1079 + 5 = 1084.
    EXPECT_EQ(rec->touch_frames().back()[0].rcContact, (platform::Rect{-1285, 1074, -1275, 1084}));
}

// The error is printed once, by the set-up; the three calls after it print nothing and send no
// frames. The release still moves the pointer.
TEST_F(TouchTest, FailedSetUpIsReportedAndInjectionSkipped) {
    rec->touch_init_result = false;
    rec->error_text = "No such file or directory";
    testing::internal::CaptureStdout();
    Touch touch;
    touch.update({{1, 1}}, false);
    touch.singletap({2, 2});
    touch.touchup(Point{3, 3});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed with Error: No such file or directory\n");
    EXPECT_TRUE(rec->touch_frames().empty());
    EXPECT_EQ(rec->cursor_position(), (Point{3, 3}));
}

TEST_F(TouchTest, DesktopTouchFollowsTheCursorAndTheOtherHand) {
    // A 1000 by 1000 monitor at the origin turns monitor fractions into easy pixels: 0.5 is 500.
    rec->monitors = {{0, 0, 1000, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    DesktopTouch handler(aoi);
    EXPECT_FALSE(platform::os().failsafe());
    rec->cursor = {640, 360};
    rec->clear();
    // Sends a single DOWN and leaves contact 0 held, so the press after it is an update. The six
    // calls here give one frame each.
    handler.tap();
    handler.press(std::nullopt);
    handler.press(std::pair{0.5, 0.5});  // the camera centre: (500, 500)
    handler.press(std::pair{0.5, 0.5});
    handler.press(std::nullopt);
    handler.release();
    EXPECT_EQ(frames(*rec), (F{{{0, DOWN, 640, 360}},
                               {{0, UPDATE, 640, 360}},
                               {{0, UPDATE, 640, 360}, {1, DOWN, 500, 500}},
                               {{0, UPDATE, 640, 360}, {1, UPDATE, 500, 500}},
                               {{0, UPDATE, 640, 360}, {1, UP, 500, 500}},
                               {{0, UP, 640, 360}}}));
    handler.move_cursor(0.6, 0.4);  // smoothing 1: straight to (766.67, 300); no touch frame
    // The fraction is dropped, not rounded: 766.67 gives 766.
    EXPECT_EQ(rec->cursor_position(), (Point{766, 300}));
    EXPECT_EQ(rec->touch_frames().size(), 6u);
}

TEST_F(TouchTest, OffHandPointIsTruncatedTowardZero) {
    rec->monitors = {{-100, 0, 900, 1000}};
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    // The desktop must reach left of zero as well, or clamping would change the negative point
    // before it could be checked.
    rec->desktop = {-100, 0, 900, 1000};
    DesktopTouch handler(aoi);
    // x fraction giving -3.7 desktop pixels: (-3.7 + 100) / 1000 = 0.0963 of the monitor.
    const double cam_x = 0.5 + (0.0963 - 0.5) * aoi.current_width_spacing();
    handler.press(std::pair{cam_x, 0.5});
    // Contact 1 is the off hand; contact 0 is the cursor. Rounding down would give -4 here, so the
    // negative value tells truncation from floor.
    EXPECT_EQ(rec->touch_frames().back()[1].pointerInfo.ptPixelLocation.x, -3);
}

class PenTest : public test::PointerTest {};

// A lift repeats the pen's last position, pressure and flags, while the point given to penup only
// moves the pointer: the first UP is at (100, 200) although the pointer goes to (300, 400).
// pendown and update_pen_info leave the pointer alone and print nothing.
TEST_F(PenTest, TapUpAndStrokeRecords) {
    testing::internal::CaptureStdout();
    Pen pen;
    pen.pentap({100, 200}, 500, false);
    pen.penup({300, 400});
    pen.pendown({5, 6}, 2000, true);  // pressure held at 1024
    pen.update_pen_info({7, 8}, -3);  // and at 0
    pen.penup({9, 9});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initalised Pen Input\nPen Down Succeeded!\nreleased pen\nreleased pen\n");
    EXPECT_EQ(rec->log(), (S{"pen_device 3 1 1", "pen", "move 100 200", "pen", "move 300 400", "pen",
                             "pen", "pen", "move 9 9"}));
    struct Frame {
        int32_t flags;
        int x, y;
        uint32_t pressure, pen_flags;
        bool operator==(const Frame&) const = default;
    };
    std::vector<Frame> got;
    for (const auto& f : rec->pen_frames()) {
        got.push_back({f.pointerInfo.pointerFlags, f.pointerInfo.ptPixelLocation.x,
                       f.pointerInfo.ptPixelLocation.y, f.pressure, f.penFlags});
        EXPECT_EQ(f.pointerInfo.pointerType, 3u);
        EXPECT_EQ(f.penMask, 1u);
    }
    EXPECT_EQ(got, (std::vector<Frame>{{DOWN, 100, 200, 500, 0},
                                       {UP, 100, 200, 500, 0},
                                       {DOWN, 5, 6, 1024, 4},
                                       {UPDATE, 7, 8, 0, 4},
                                       {UP, 7, 8, 0, 4}}));
    // Round brackets are needed: they make five entries of device 1, one per frame.
    EXPECT_EQ(rec->pen_frame_devices(), (std::vector<platform::PointerDevice>(5, 1)));
}

// A lift with no earlier down still sends a frame, filled with the pen's starting values. A
// refused tap still moves the pointer.
TEST_F(PenTest, UpBeforeAnyDownAndRefusedTap) {
    Pen pen;
    pen.penup({1, 2});
    const auto first = rec->pen_frames().at(0);
    EXPECT_EQ(first.pointerInfo.ptPixelLocation, (Point{950, 540}));
    EXPECT_EQ(first.pressure, 1000u);
    EXPECT_EQ(first.penFlags, 0u);
    rec->pen_inject_result = false;
    rec->error_text = "The parameter is incorrect.";
    testing::internal::CaptureStdout();
    pen.pentap({3, 4}, 10, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed with Error: The parameter is incorrect.\n");
    EXPECT_EQ(rec->cursor_position(), (Point{3, 4}));
}

TEST_F(PenTest, FailedDeviceIsReportedAndFramesSkipped) {
    // Device 0 stands for a failed creation and must be set before Pen is constructed.
    rec->pen_device = 0;
    rec->error_text = "No such file or directory";
    testing::internal::CaptureStdout();
    Pen pen;
    pen.pentap({1, 1}, 500, false);
    pen.update_pen_info({2, 2}, 500);
    pen.penup({3, 3});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed with Error: No such file or directory\n");
    EXPECT_TRUE(rec->pen_frames().empty());
    EXPECT_EQ(rec->cursor_position(), (Point{3, 3}));
}

TEST_F(PenTest, DesktopPenDrawsAtTheCursorWithStoredPressureAndEraser) {
    MonitorTracker t;
    AreaOfInterest aoi(view(), t);
    DesktopPenInput handler(aoi);
    EXPECT_FALSE(platform::os().failsafe());
    rec->cursor = {100, 100};
    handler.press();
    handler.update_pressure(800);
    handler.eraser_activate();  // reaches the pen only with the next press
    rec->cursor = {110, 105};
    handler.update_pen();
    handler.move_cursor(0.5, 0.5);  // cursor moves, pen stays
    handler.release();
    handler.tap();
    const auto f = rec->pen_frames();
    // One frame each from press, update_pen, release and tap. Changing the pressure, the eraser or
    // the cursor sends nothing by itself.
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].pressure, 500u);
    EXPECT_EQ(f[1].pressure, 800u);
    EXPECT_EQ(f[1].pointerInfo.ptPixelLocation, (Point{110, 105}));
    EXPECT_EQ(f[2].pointerInfo.pointerFlags, UP);
    EXPECT_EQ(f[2].pointerInfo.ptPixelLocation, (Point{110, 105}));
    // The lift keeps the flags of the press it ends; the eraser shows in the tap after it.
    EXPECT_EQ(f[2].penFlags, 0u);
    EXPECT_EQ(f[3].penFlags, 4u);
    EXPECT_EQ(f[3].pointerInfo.ptPixelLocation, (Point{960, 540}));
    EXPECT_EQ(rec->cursor_position(), (Point{960, 540}));

    // A pressure far out of the pen's range is held at its bounds.
    HandlerFunc update_pressure;
    // Fetches the handler by name so the value arrives as a double argument. Limiting has to come
    // before conversion to an integer, since 1e300 fits no integer type; 700.9 is in range and
    // loses its fraction.
    for (const auto& [name, f] : handler.handler_functions())
        if (name == "update_pressure") update_pressure = f;
    for (const auto& [given, held] : std::vector<std::pair<double, uint32_t>>{{1e300, 1024}, {-1e300, 0}, {700.9, 700}}) {
        rec->clear();
        update_pressure.func({given});
        handler.tap();
        ASSERT_FALSE(rec->pen_frames().empty());
        EXPECT_EQ(rec->pen_frames()[0].pressure, held) << given;
    }
}
