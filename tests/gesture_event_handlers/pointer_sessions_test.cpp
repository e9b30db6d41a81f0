// The pointer handlers as a person's hand drives them, frame by frame, with the shipped smoothing:
// presses after the hand was lost, a second hand joining a touch, zooming in then out, and points
// off the edge of the screen. Each row is a script of frames, written as the shipped hand modes'
// events call the handlers (the cursor first, then the button), so a row reads as what the person
// did and carries over to a table of whole hand modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/desktop_pen.h"
#include "scripts/gesture_event_handlers/desktop_touch.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "tests/gesture_event_handlers/pointer_fixture.h"

using namespace zv;
using platform::Point;
using namespace platform::pointer;

namespace {

// Frames of one hand, separated by blanks; "token*n" repeats a frame n times. The hand's camera
// x follows the letter (y is 0.5):
//   o.35  the hand seen, open: the cursor follows it
//   P.35  seen, and a pinch begins: a press (touch, pen stroke) starts
//   p.35  seen, pinched: the press goes on
//   R.35  seen, the pinch opens: released
//   =     lost for a frame and bridged: the events repeat the hand's last place, the press goes on
//   -     lost (or not facing the camera): nothing is called
//   L     lost for longer than is bridged: everything lets go at once
struct Frame {
    char what;
    double x = 0;
};

std::vector<Frame> parse(const std::string& script) {
    std::vector<Frame> frames;
    std::istringstream in(script);
    std::string token;
    while (in >> token) {
        int repeat = 1;
        if (auto star = token.find('*'); star != std::string::npos) {
            repeat = std::stoi(token.substr(star + 1));
            token = token.substr(0, star);
        }
        const Frame f{token[0], token.size() > 1 ? std::stod(token.substr(1)) : 0.0};
        frames.insert(frames.end(), static_cast<size_t>(repeat), f);
    }
    return frames;
}

// What one press did on the screen: where it went down, every place it was dragged through, where
// it came up.
struct Stroke {
    Point down;
    std::vector<Point> drag;
    std::optional<Point> up;
};

// One pointer handler, bound as its shipped hand mode binds it.
struct Mode {
    const char* name;
    std::function<void(double, double)> move;
    std::function<void()> begin, hold, end;
    std::function<std::vector<Stroke>(const platform::RecordingOS&)> strokes;
};

std::vector<Stroke> mouse_strokes(const platform::RecordingOS& rec) {
    std::vector<Stroke> out;
    Point cursor{960, 540};
    bool down = false;
    for (const auto& line : rec.log()) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "move") {
            in >> cursor.x >> cursor.y;
            if (down) out.back().drag.push_back(cursor);
        } else if (line == "down left") {
            out.push_back({cursor, {}, std::nullopt});
            down = true;
        } else if (line == "up left") {
            out.back().up = cursor;
            down = false;
        }
    }
    return out;
}

template <class Frames, class Of>
std::vector<Stroke> pointer_strokes(const Frames& frames, Of first_contact) {
    std::vector<Stroke> out;
    for (const auto& frame : frames) {
        const auto& info = first_contact(frame);
        if (!info) continue;
        const Point p = info->ptPixelLocation;
        if (info->pointerFlags == DOWN_FLAGS)
            out.push_back({p, {}, std::nullopt});
        else if (info->pointerFlags == UPDATE_FLAGS && !out.empty())
            out.back().drag.push_back(p);
        else if (info->pointerFlags == UP_FLAGS && !out.empty())
            out.back().up = p;
    }
    return out;
}

std::vector<Stroke> touch_strokes(const platform::RecordingOS& rec) {
    return pointer_strokes(rec.touch_frames(), [](const std::vector<platform::PointerTouchInfo>& frame) {
        for (const auto& c : frame)
            if (c.pointerInfo.pointerId == 0) return std::optional<platform::PointerInfo>(c.pointerInfo);
        return std::optional<platform::PointerInfo>();
    });
}

std::vector<Stroke> pen_strokes(const platform::RecordingOS& rec) {
    return pointer_strokes(rec.pen_frames(), [](const platform::PointerPenInfo& frame) {
        return std::optional<platform::PointerInfo>(frame.pointerInfo);
    });
}

class PointerSessions : public test::PointerTest {
protected:
    PointerSessions() {
        // The shipped smoothing (mouse and pen 5, touch 3) and the nearest area-of-interest level.
        use_config(test::pointer_config("[0.3]", 5, 5, 1.0, 1.0, 3));
        tracker = std::make_unique<MonitorTracker>();
        aoi = std::make_unique<AreaOfInterest>(view(), *tracker);
        mouse = std::make_unique<AOIMouse>(*aoi);
        touch = std::make_unique<DesktopTouch>(*aoi);
        pen = std::make_unique<DesktopPenInput>(*aoi);
    }

    std::vector<Mode> modes() {
        return {
            {"hand_mouse", [this](double x, double y) { mouse->move_cursor(x, y); }, [this] { mouse->left_press(); },
             [] {}, [this] { mouse->left_release(); }, mouse_strokes},
            {"hand_touch", [this](double x, double y) { touch->move_cursor(x, y); },
             [this] { touch->press(std::nullopt); }, [this] { touch->press(std::nullopt); },
             [this] { touch->release(); }, touch_strokes},
            {"hand_pen", [this](double x, double y) { pen->move_cursor(x, y); },
             [this] {
                 pen->press();
                 pen->update_pen();
             },
             [this] { pen->update_pen(); }, [this] { pen->release(); }, pen_strokes},
        };
    }

    void play(const Mode& mode, const std::string& script) {
        double last = 0.5;
        for (const Frame& f : parse(script)) {
            if (f.what != '-' && f.what != 'L') {
                last = f.what == '=' ? last : f.x;
                mode.move(last, 0.5);
            }
            if (f.what == 'P') mode.begin();
            if (f.what == 'p' || f.what == '=') mode.hold();
            if (f.what == 'R' || f.what == 'L') mode.end();
        }
    }

    std::unique_ptr<MonitorTracker> tracker;
    std::unique_ptr<AreaOfInterest> aoi;
    std::unique_ptr<AOIMouse> mouse;
    std::unique_ptr<DesktopTouch> touch;
    std::unique_ptr<DesktopPenInput> pen;
};

// On a 1920-pixel screen with the box 0.4 of the picture wide, camera x .35 is at 240, .4 at 480,
// .45 at 720, .65 at 1680.
TEST_F(PointerSessions, EveryPressStartsWhereTheHandIsAndDragsOnlyAlongItsPath) {
    struct Row {
        const char* what;
        const char* script;
        std::vector<std::pair<int, int>> presses;  // each: where it goes down, how far the hand goes
    };
    const Row rows[] = {
        {"a pinch held still", "o.4*8 P.4 p.4*5 R.4", {{480, 480}}},
        {"a pinch while the hand moves on", "o.3*3 o.32 o.34 o.36 P.38 p.40 p.42 R.44", {{384, 672}}},
        {"a drag through a short loss of the hand", "o.4*6 P.4 p.41 p.42 =*4 p.43 p.44 R.45", {{480, 720}}},
        {"a new press after a long loss, back elsewhere", "o.35*8 P.35 p.35*3 -*6 L -*20 P.65 p.65 p.66*3 R.66",
         {{240, 240}, {1680, 1728}}},
        {"back elsewhere, the pinch a few frames later", "o.35*8 P.35 p.35 -*6 L -*20 o.65*2 P.65 p.65*3 R.65",
         {{240, 240}, {1680, 1680}}},
        {"back elsewhere while the palm was turned", "o.35*8 -*30 o.65 P.65 p.65*2 R.65", {{1680, 1680}}},
    };
    for (const auto& mode : modes()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(mode.name) + ": " + row.what);
            rec->clear();
            play(mode, row.script);
            const auto strokes = mode.strokes(*rec);
            ASSERT_EQ(strokes.size(), row.presses.size());
            for (size_t i = 0; i < strokes.size(); ++i) {
                const auto [down, far] = row.presses[i];
                EXPECT_NEAR(strokes[i].down.x, down, 1) << "press " << i;
                EXPECT_EQ(strokes[i].down.y, 540) << "press " << i;
                ASSERT_TRUE(strokes[i].up.has_value()) << "press " << i;
                // Nothing is dragged beyond where the hand went meanwhile: no sweep over from an
                // earlier place, no streak.
                auto points = strokes[i].drag;
                points.push_back(*strokes[i].up);
                for (const Point& p : points) {
                    EXPECT_GE(p.x, std::min(down, far) - 1) << "press " << i;
                    EXPECT_LE(p.x, std::max(down, far) + 1) << "press " << i;
                }
            }
        }
    }
}

// Without a press nothing jumps: the cursor glides to a hand that came back elsewhere, and a
// press starts afresh only from a cursor the handler placed itself.
TEST_F(PointerSessions, OnlyAPressRestartsTheCursorAndOnlyFromWhereItPutIt) {
    mouse->move_cursor(0.35, 0.5);
    mouse->move_cursor(0.65, 0.5);
    EXPECT_EQ(rec->cursor_position(), (Point{960, 540}));  // halfway: the smoothing goes on
    rec->cursor = {100, 100};  // another mouse moved it meanwhile
    mouse->left_press();
    EXPECT_EQ(rec->cursor_position(), (Point{100, 100}));
    rec->clear();
    DesktopMouse desktop(*tracker);  // never placed the cursor: a click goes where it stands
    desktop.left_click();
    EXPECT_EQ(rec->log(), (std::vector<std::string>{"down left", "up left"}));
}

// hand_touch with both hands: contact 0 follows the right hand (the cursor), contact 1 the left
// hand's index finger while it pinches too.
TEST_F(PointerSessions, TouchContactsWhenTheOtherHandJoins) {
    using Flags = std::vector<std::pair<int, int32_t>>;  // (contact, flags) of one frame
    struct Row {
        const char* what;
        std::vector<std::optional<double>> other_hand;  // per frame of one touch: its x or none
        std::vector<Flags> frames;
    };
    const auto D = DOWN_FLAGS, U = UPDATE_FLAGS, X = UP_FLAGS;
    const Row rows[] = {
        {"one frame of the other hand's pinch during a drag",
         {std::nullopt, std::nullopt, 0.6, std::nullopt, std::nullopt},
         {{{0, D}}, {{0, U}}, {{0, U}, {1, D}}, {{0, U}, {1, X}}, {{0, U}}, {{0, X}}}},
        {"the other hand pinches throughout", {0.6, 0.6, 0.6}, {{{0, D}, {1, D}}, {{0, U}, {1, U}}, {{0, U}, {1, U}}, {{0, X}, {1, X}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        touch->move_cursor(0.4, 0.5);
        rec->clear();
        for (const auto& other : row.other_hand)
            touch->press(other ? std::optional(std::pair{*other, 0.5}) : std::nullopt);
        touch->release();
        std::vector<Flags> got;
        for (const auto& frame : rec->touch_frames()) {
            got.emplace_back();
            for (const auto& c : frame) got.back().push_back({static_cast<int>(c.pointerInfo.pointerId), c.pointerInfo.pointerFlags});
        }
        EXPECT_EQ(got, row.frames);
    }

    // A later two-hand touch puts its second contact where the other hand is now, not between
    // there and where it was in the touch before.
    for (double other : {0.35, 0.65}) {
        rec->clear();
        touch->press(std::pair{other, 0.5});
        touch->press(std::pair{other, 0.5});
        touch->release();
        const auto frames = rec->touch_frames();
        ASSERT_EQ(frames.front().size(), 2u);
        EXPECT_EQ(frames.front()[1].pointerInfo.ptPixelLocation,
                  (Point{static_cast<int>(aoi->convert_xy(other, 0.5).first), 540}))
            << other;
    }
}

TEST_F(PointerSessions, AZoomOutAfterAZoomInZoomsOutFromItsFirstStep) {
    struct Row {
        const char* what;
        std::vector<double> speeds;  // what the zoom event passes, frame by frame
        std::vector<double> wheel;   // notches sent (shipped zoom smoothing 5, speed 1)
    };
    const Row rows[] = {
        {"in, then out", {0.1, 0.1, 0.1, -0.05, -0.05}, {0.1, 0.1, 0.1, -0.05, -0.05}},
        {"in, slowing", {0.2, 0.1, 0.1}, {0.2, 0.15, 0.4 / 3}},
        {"out, then in", {-0.1, 0.2, 0.1}, {-0.1, 0.2, 0.15}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AOIMouse fresh(*aoi);
        rec->clear();
        for (double s : row.speeds) fresh.zoom(s);
        std::vector<double> wheel;
        for (const auto& line : rec->log())
            if (line.rfind("scroll 0 ", 0) == 0) wheel.push_back(std::stod(line.substr(9)));
        ASSERT_EQ(wheel.size(), row.wheel.size());
        for (size_t i = 0; i < wheel.size(); ++i) EXPECT_NEAR(wheel[i], row.wheel[i], 1e-12) << i;
    }
}

// The box of the area of interest is smaller than the picture: a hand beyond it still keeps the
// cursor, the touch contacts and the pen on the screen the box stands for.
TEST_F(PointerSessions, PointsBeyondTheBoxStayOnTheActiveScreen) {
    rec->monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1040}};
    rec->desktop = {0, 0, 3840, 1080};
    MonitorTracker two;
    two.change_monitor();  // the right one, with a 40-pixel bar at its bottom
    AreaOfInterest box(view(), two);
    AOIMouse aoi_mouse(box);
    DesktopTouch touch_on_two(box);
    DesktopPenInput pen_on_two(box);
    DesktopMouse desktop(two);
    struct Row {
        double x, y;
        Point at;  // the cursor, with the shipped smoothing after the hand held there
    };
    const Row rows[] = {
        {0.5, 0.95, {2880, 1039}},  // y 1.5 of the screen: its last row, not the bar or beyond
        {0.02, 0.5, {1920, 520}},   // left of the box: the screen's first column, not the left monitor
        {1.0, 0.0, {3839, 0}},      // the far corner
        {0.5, 0.5, {2880, 520}},
    };
    std::vector<std::string> log;
    auto keep_log = [&] {
        const auto lines = rec->log();
        log.insert(log.end(), lines.begin(), lines.end());
        rec->clear();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        for (int i = 0; i < 5; ++i) aoi_mouse.move_cursor(row.x, row.y);
        EXPECT_EQ(rec->cursor_position(), row.at);
        for (int i = 0; i < 5; ++i) pen_on_two.move_cursor(row.x, row.y);
        EXPECT_EQ(rec->cursor_position(), row.at);
        keep_log();
        touch_on_two.press(std::pair{row.x, row.y});  // the other hand there
        touch_on_two.release();
        EXPECT_EQ(rec->touch_frames().front().at(1).pointerInfo.ptPixelLocation, row.at);
        keep_log();
    }
    desktop.move_cursor(1.2, -0.1);
    EXPECT_EQ(rec->cursor_position(), (Point{3839, 0}));
    keep_log();
    // Not a single cursor position off the active screen was asked for.
    for (const auto& line : log) {
        std::istringstream in(line);
        std::string what;
        int x = 0, y = 0;
        if (in >> what >> x >> y && what == "move") {
            EXPECT_TRUE(x >= 1920 && x < 3840 && y >= 0 && y < 1040) << line;
        }
    }
}

}  // namespace
