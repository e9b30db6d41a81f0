// The hand modes as a webcam's hands drive them: the shipped data, the real model, mode
// controller, events and handlers on the recording backend, frame by frame at 30 frames a
// second; only the hand detector is replaced, by hands made to order (the tracker's jitter, a
// hand lost for a few frames, one coming back elsewhere, two hands that never move together).
// Each row says what a person does and the output they meant; it runs with no jitter, the
// tracker's (+-0.004 in pinch-ratio units) and twice that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/synthetic_hands.h"

namespace zv {
namespace {

using platform::Point;
using test::HandPose;
using test::HandTrack;
using test::kOpenFinger;

// What the two hands do, frame by frame.
struct Script {
    HandTrack right, left;
    std::set<int> right_as_left;  // frames in which the tracker labels the right hand "Left"
};

// What a run sent to the system.
struct Outcome {
    // The output in order: "Ldown", "Lup", "Rdown", "Rup" (mouse buttons); "scroll" and "zoom"
    // (a run of wheel turns with or without Ctrl, however many); "t0down", "t0up", "t1down",
    // "t1up" (touch contacts); "pendown", "penup"; "mode:NAME" (a mode switch).
    std::vector<std::string> tokens;
    std::vector<std::pair<int, double>> zooms;  // each zoom's frame and wheel turn, signed
    // Where the pointer was from each press (left button, first touch contact, pen) to its end.
    std::vector<std::vector<Point>> presses;
    std::vector<Point> cursor;  // after each frame
    std::vector<std::vector<uint32_t>> strokes;  // the pressure of each pen frame in contact, per stroke
    std::vector<int> switch_frames;              // the frame each mode switch came at

    std::string output() const {
        std::string out;
        for (const auto& token : tokens) out += (out.empty() ? "" : " ") + token;
        return out;
    }
};

struct Row {
    std::string what;
    std::string mode;  // the mode the run starts in
    std::function<Script()> script;
    std::string expected;
    std::function<void(const Outcome&)> check = nullptr;  // more than the output, where it matters
};

// How far apart two points lie, in pixels.
double apart(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The largest distance between two of the points.
double spread(const std::vector<Point>& points) {
    double most = 0;
    for (const auto& a : points)
        for (const auto& b : points) most = std::max(most, apart(a, b));
    return most;
}

// After the script, the hands are gone long enough for everything to let go.
constexpr int kTail = 12;

class HandModes : public ::testing::Test {
protected:
    void SetUp() override {
        data.copy_shipped_files();
        data.add_empty_speech_model();
        load_package();
        hands = std::make_unique<test::SyntheticHands>();
    }
    void TearDown() override { hands.reset(); }

    // One run of a row; `jitter` is the largest change the tracker makes to a pinch ratio in a
    // frame (the palm centre moves half as much, in fractions of the frame).
    Outcome run(const Row& row, double jitter, unsigned seed) {
        test::SteppedClock clock;
        auto os = std::make_shared<platform::RecordingOS>();
        platform::ScopedOS scoped(os);
        View view{View::Settings{480, 640, "test"}, true, true};
        Model model;
        ModeController controller(model, &view);
        controller.set_next_mode(row.mode);
        controller.change_mode_if_needed();
        os->clear();

        const Script script = row.script();
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> noise(-jitter, jitter);
        auto jittered = [&](HandPose pose) {
            for (double* ratio : {&pose.index, &pose.middle, &pose.ring, &pose.pinky}) *ratio += noise(random);
            if (pose.index_beside_middle > 0) pose.index_beside_middle += noise(random);
            pose.x += noise(random) / 2;
            pose.y += noise(random) / 2;
            return pose;
        };
        const cv::Mat image(48, 64, CV_8UC3, cv::Scalar(0, 0, 0));
        std::vector<std::pair<size_t, std::string>> switches;  // log length, "mode:NAME"
        std::vector<size_t> frame_ends;                          // log length after each frame
        std::string mode = controller.get_current_mode();
        Outcome out;
        const int frames = std::max(script.right.frames(), script.left.frames()) + kTail;
        for (int i = 0; i < frames; ++i) {
            clock.frame();
            std::vector<std::pair<std::string, std::array<HandLandmark, 21>>> seen;
            if (auto pose = script.right.frame(i))
                seen.emplace_back(script.right_as_left.count(i) ? "Left" : "Right",
                                  test::hand_points("Right", jittered(*pose)));
            if (auto pose = script.left.frame(i)) seen.emplace_back("Left", test::hand_points("Left", jittered(*pose)));
            hands->show(std::move(seen));
            controller.change_mode_if_needed();
            if (controller.get_current_mode() != mode) {
                mode = controller.get_current_mode();
                switches.emplace_back(os->log().size(), "mode:" + mode);
                out.switch_frames.push_back(i);
            }
            model.process_frame(image);
            out.cursor.push_back(os->cursor);
            frame_ends.push_back(os->log().size());
        }
        summarise(*os, switches, frame_ends, out);
        controller.close();
        return out;
    }

    static void summarise(const platform::RecordingOS& os, const std::vector<std::pair<size_t, std::string>>& switches,
                          const std::vector<size_t>& frame_ends, Outcome& out) {
        const auto log = os.log();
        const auto touches = os.touch_frames();
        const auto pens = os.pen_frames();
        size_t touch = 0, pen = 0, next_switch = 0, frame = 0;
        bool ctrl = false, left_down = false;
        Point cursor{960, 540};
        auto add = [&](const std::string& token) {
            // A run of wheel turns is one token.
            if ((token == "zoom" || token == "scroll") && !out.tokens.empty() && out.tokens.back() == token) return;
            out.tokens.push_back(token);
        };
        auto in_press = [&](Point p) {
            if (out.presses.empty()) out.presses.emplace_back();
            out.presses.back().push_back(p);
        };
        for (size_t i = 0; i <= log.size(); ++i) {
            while (next_switch < switches.size() && switches[next_switch].first == i) add(switches[next_switch++].second);
            if (i == log.size()) break;
            while (frame < frame_ends.size() && frame_ends[frame] <= i) ++frame;
            std::istringstream line(log[i]);
            std::string what, arg;
            line >> what >> arg;
            if (what == "move") {
                cursor.x = std::stoi(arg);
                line >> cursor.y;
                if (left_down) in_press(cursor);
            } else if (what == "down" || what == "up") {
                add(std::string(arg == "left" ? "L" : arg == "right" ? "R" : "M") + what);
                if (arg == "left" && what == "down") out.presses.push_back({cursor});
                if (arg == "left") left_down = what == "down";
            } else if (what == "key_down" || what == "key_up") {
                if (arg == "controller:ctrl") ctrl = what == "key_down";
                else if (what == "key_down") add("key:" + arg.substr(arg.find(':') + 1));
            } else if (what == "type") {
                add("type:" + arg);
            } else if (what == "scroll") {
                double dy = 0;
                line >> dy;
                add(ctrl ? "zoom" : "scroll");
                if (ctrl) out.zooms.emplace_back(static_cast<int>(frame), dy);
            } else if (what == "touch") {
                for (const auto& contact : touches.at(touch++)) {
                    const auto flags = contact.pointerInfo.pointerFlags;
                    const std::string id = "t" + std::to_string(contact.pointerInfo.pointerId);
                    if (flags & platform::pointer::POINTER_FLAG_DOWN) {
                        add(id + "down");
                        if (id == "t0") out.presses.push_back({});
                    }
                    if (id == "t0" && (flags & platform::pointer::POINTER_FLAG_INCONTACT))
                        in_press(contact.pointerInfo.ptPixelLocation);
                    if (flags & platform::pointer::POINTER_FLAG_UP) add(id + "up");
                }
            } else if (what == "pen") {
                const auto& record = pens.at(pen++);
                const auto flags = record.pointerInfo.pointerFlags;
                if (flags & platform::pointer::POINTER_FLAG_DOWN) {
                    add("pendown");
                    out.presses.push_back({});
                    out.strokes.push_back({});
                }
                if (flags & platform::pointer::POINTER_FLAG_INCONTACT) {
                    in_press(record.pointerInfo.ptPixelLocation);
                    if (out.strokes.empty()) out.strokes.emplace_back();
                    out.strokes.back().push_back(record.pressure);
                }
                if (flags & platform::pointer::POINTER_FLAG_UP) add("penup");
            }
        }
    }

    void run_table(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            for (double jitter : {0.0, 0.004, 0.008}) {
                for (unsigned seed = 1; seed <= (jitter > 0 ? 2u : 1u); ++seed) {
                    SCOPED_TRACE(row.mode + ": " + row.what + ", jitter " + std::to_string(jitter) + ", seed " +
                                 std::to_string(seed));
                    const Outcome out = run(row, jitter, seed);
                    EXPECT_EQ(out.output(), row.expected);
                    if (row.check) row.check(out);
                }
            }
        }
    }

    test::TempDataFolder data;
    std::unique_ptr<test::SyntheticHands> hands;
};

// ---------------------------------------------------------------------------------------------
// Poses and courses the rows share. The right hand moves the pointer and pinches; the left hand
// pinches for the zoom and the second contact, and touches its thumb with its little finger for
// the next mode.

constexpr double kPinched = 0.03;  // a pinch as the tracker sees fingers that touch

HandPose open_at(double x, double y = 0.55) { return {.x = x, .y = y}; }
HandPose pinched_at(double x, double y = 0.55) { return {.x = x, .y = y, .index = kPinched}; }

// A script for the right hand alone.
std::function<Script()> right_hand(std::function<void(HandTrack&)> course) {
    return [course] {
        Script s;
        course(s.right);
        return s;
    };
}

// The output of one press in each mode.
struct ModeOutput {
    const char* mode;
    const char* press;
};
const ModeOutput kModes[] = {{"hand_mouse", "Ldown Lup"}, {"hand_touch", "t0down t0up"}, {"hand_pen", "pendown penup"}};

std::string times(const std::string& output, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + output;
    return out;
}

// A press that lasts from where it went down: no streak from where the pointer was before.
std::function<void(const Outcome&)> each_press_stays_within(double pixels) {
    return [pixels](const Outcome& run) {
        for (const auto& press : run.presses) EXPECT_LE(spread(press), pixels) << "a press streaked";
    };
}

std::vector<Row> one_hand_rows() {
    std::vector<Row> rows;
    for (const auto& m : kModes) {
        const std::string once = m.press;
        rows.push_back({"a slow pinch that lingers at the threshold on the way in and out", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.5)).hold(10).to(10, {.index = 0.1}).hold(15)
                                .to(6, {.index = kPinched}).hold(20).to(6, {.index = 0.1}).hold(15)
                                .to(10, open_at(0.5)).hold(10);
                        }),
                        once});
        rows.push_back({"a pinch opened slowly through the release ratio", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.5)).hold(10).to(4, {.index = kPinched}).hold(20)
                                .to(10, {.index = 0.13}).hold(15).to(20, {.index = 0.2}).hold(10);
                        }),
                        once});
        rows.push_back({"fingers resting just apart", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.5)).hold(10).to(10, {.index = 0.115}).hold(60).to(10, open_at(0.5));
                        }),
                        ""});
        rows.push_back({"a drag whose hand leaves the picture", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.45)).hold(10).to(4, pinched_at(0.45)).to(15, pinched_at(0.55));
                        }),
                        once});
        rows.push_back({"a quick pinch", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.5)).hold(10).to(2, {.index = kPinched}).hold(2)
                                .to(2, open_at(0.5)).hold(10);
                        }),
                        once});
        rows.push_back({"two pinches", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.5)).hold(10).to(3, {.index = kPinched}).hold(10)
                                .to(3, open_at(0.5)).hold(10).to(3, {.index = kPinched}).hold(10)
                                .to(3, open_at(0.5)).hold(10);
                        }),
                        times(once, 2)});
        for (int lost = 1; lost <= 5; ++lost) {
            rows.push_back({"a drag with the hand lost for " + std::to_string(lost) + " frames", m.mode,
                            right_hand([lost](HandTrack& h) {
                                h.at(open_at(0.45)).hold(10).to(4, pinched_at(0.45)).hold(8)
                                    .to(12, pinched_at(0.5)).lose(lost).to(12, pinched_at(0.55)).hold(8)
                                    .to(4, open_at(0.55)).hold(10);
                            }),
                            once});
        }
        rows.push_back({"a drag with a frame lost in every ten", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.45)).hold(10).to(4, pinched_at(0.45));
                            for (int i = 0; i < 5; ++i) h.to(9, pinched_at(0.45 + 0.02 * (i + 1))).lose(1);
                            h.to(4, open_at(0.55)).hold(10);
                        }),
                        once});
        rows.push_back({"a drag whose hand comes back elsewhere after 3 lost frames", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.45)).hold(10).to(4, pinched_at(0.45)).hold(10).lose(3)
                                .at(pinched_at(0.58)).hold(15).to(4, open_at(0.58)).hold(10);
                        }),
                        once});
        rows.push_back({"a pinch lost for half a second comes back elsewhere, still pinching", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.4)).hold(10).to(4, pinched_at(0.4)).hold(15).lose(15)
                                .at(pinched_at(0.62)).hold(25).to(4, open_at(0.62)).hold(10);
                        }),
                        times(once, 2), each_press_stays_within(40)});
        for (int flipped : {1, 2}) {
            rows.push_back({"a drag whose hand the tracker calls the left one for " + std::to_string(flipped) +
                                " frames",
                            m.mode,
                            [flipped] {
                                Script s;
                                s.right.at(open_at(0.45)).hold(10).to(4, pinched_at(0.45)).hold(8)
                                    .to(12, pinched_at(0.5)).to(12, pinched_at(0.55)).hold(8).to(4, open_at(0.55))
                                    .hold(10);
                                for (int i = 0; i < flipped; ++i) s.right_as_left.insert(30 + i);
                                return s;
                            },
                            once});
        }
        rows.push_back({"an open hand lost for half a second comes back elsewhere and pinches", m.mode,
                        right_hand([](HandTrack& h) {
                            h.at(open_at(0.4)).hold(15).lose(15).at(open_at(0.62)).to(3, pinched_at(0.62))
                                .hold(20).to(4, open_at(0.62)).hold(10);
                        }),
                        once, each_press_stays_within(40)});
    }
    return rows;
}

TEST_F(HandModes, OneHand) { run_table(one_hand_rows()); }

// Zoom: both hands pinch and move apart. Nobody closes or opens both hands in one frame; the
// left button stays up on the way in and on the way out, whichever hand is first, and through a
// hand lost for a frame or two.
std::vector<Row> zoom_rows() {
    struct Zoom {
        std::string what;
        int right_late = 0, left_late = 0;              // frames each hand pinches after the other
        int right_opens_late = 0, left_opens_late = 0;  // frames each hand opens after the other
        int right_lost = 0, left_lost = 0;              // frames lost mid-zoom
    };
    std::vector<Zoom> zooms;
    for (int late = 0; late <= 3; ++late) {
        zooms.push_back({"the right hand pinches " + std::to_string(late) + " frames first", 0, late});
        zooms.push_back({"the left hand pinches " + std::to_string(late) + " frames first", late, 0});
    }
    for (int late : {1, 3, 8}) {
        zooms.push_back({"the left hand opens " + std::to_string(late) + " frames first", 0, 0, late, 0});
        zooms.push_back({"the right hand opens " + std::to_string(late) + " frames first", 0, 0, 0, late});
    }
    for (int lost : {1, 2, 5}) {
        zooms.push_back({"the left hand lost for " + std::to_string(lost) + " frames", 0, 1, 0, 0, 0, lost});
        zooms.push_back({"the right hand lost for " + std::to_string(lost) + " frames", 1, 0, 0, 0, lost, 0});
    }
    zooms.push_back({"the left hand lost for half a second", 0, 2, 0, 0, 0, 15});
    zooms.push_back({"the right hand lost for half a second", 2, 0, 0, 0, 15, 0});
    std::vector<Row> rows;
    for (const auto& z : zooms) {
        rows.push_back({"zoom: " + z.what, "hand_mouse",
                        [z] {
                            Script s;
                            // Each hand holds still while the other is lost.
                            auto course = [](HandTrack& hand, double from, double to, int late, int opens_late,
                                             int lost, int other_lost) {
                                hand.at(open_at(from)).hold(10 + late).to(2, pinched_at(from)).hold(8 - late)
                                    .to(10, pinched_at((from + to) / 2)).lose(lost).hold(other_lost)
                                    .to(10, pinched_at(to)).hold(5 + opens_late).to(2, open_at(to)).hold(10);
                            };
                            course(s.right, 0.66, 0.8, z.right_late, z.right_opens_late, z.right_lost, z.left_lost);
                            course(s.left, 0.34, 0.2, z.left_late, z.left_opens_late, z.left_lost, z.right_lost);
                            return s;
                        },
                        "zoom", [](const Outcome& run) {
                            double total = 0;
                            for (const auto& [frame, turn] : run.zooms) total += turn;
                            EXPECT_GT(total, 0) << "hands moving apart zoom in";
                        }});
    }
    return rows;
}

TEST_F(HandModes, Zoom) { run_table(zoom_rows()); }

std::vector<Row> right_click_rows() {
    std::vector<Row> rows;
    // The index lies beside the middle finger, its tip 0.10-0.12 from the middle tip and so
    // about as near the thumb as the threshold.
    rows.push_back({"a right click with the index alongside the middle finger", "hand_mouse",
                    right_hand([](HandTrack& h) {
                        h.at({.index_beside_middle = 0.11}).hold(10)
                            .to(6, {.middle = kPinched, .index_beside_middle = 0.10}).hold(5)
                            .to(10, {.middle = kPinched, .index_beside_middle = 0.12})
                            .to(10, {.middle = kPinched, .index_beside_middle = 0.10})
                            .to(4, {.middle = kOpenFinger, .index_beside_middle = 0.3}).hold(10);
                    }),
                    "Rdown Rup"});
    return rows;
}

TEST_F(HandModes, RightClick) { run_table(right_click_rows()); }

// What the pointer handlers do: the second contact, the pen's pressure, the area of interest
// under a leaning hand, the zoom's direction, the screen's edge.
std::vector<Row> pointer_rows() {
    std::vector<Row> rows;
    // Two contacts: the left hand's pinch puts a second one down while the right hand drags.
    rows.push_back({"a two-finger touch", "hand_touch",
                    [] {
                        Script s;
                        s.right.at(open_at(0.6)).hold(10).to(3, pinched_at(0.6)).hold(40).to(3, open_at(0.6)).hold(10);
                        s.left.at(open_at(0.4)).hold(20).to(3, pinched_at(0.4)).hold(15).to(3, open_at(0.4)).hold(20);
                        return s;
                    },
                    "t0down t1down t1up t0up"});
    // Leaning a little moves the palm's size across an area-of-interest level: the held
    // pointer stays put.
    rows.push_back({"leaning across an area-of-interest level", "hand_mouse",
                    right_hand([](HandTrack& h) {
                        h.at({.x = 0.65, .y = 0.65, .palm = 0.2}).hold(10)
                            .to(10, {.x = 0.65, .y = 0.65, .palm = 0.18});
                        for (int i = 0; i < 5; ++i)
                            h.to(8, {.x = 0.65, .y = 0.65, .palm = 0.186})
                                .to(8, {.x = 0.65, .y = 0.65, .palm = 0.174});
                    }),
                    "", [](const Outcome& run) {
                        const std::vector<Point> held(run.cursor.begin() + 30, run.cursor.end() - kTail);
                        EXPECT_LE(spread(held), 40) << "the held pointer swung";
                    }});
    // The pen presses harder as the hand comes nearer (a larger palm), from its first frame on.
    rows.push_back({"pen pressure follows the hand", "hand_pen",
                    right_hand([](HandTrack& h) {
                        h.at({.palm = 0.19}).hold(10).to(3, {.palm = 0.19, .index = kPinched}).hold(5)
                            .to(20, {.palm = 0.24, .index = kPinched}).hold(5).to(3, {.palm = 0.24}).hold(10)
                            .to(3, {.palm = 0.24, .index = kPinched}).hold(10).to(3, {.palm = 0.24}).hold(10);
                    }),
                    "pendown penup pendown penup", [](const Outcome& run) {
                        ASSERT_EQ(run.strokes.size(), 2u);
                        const auto& approaching = run.strokes[0];
                        const auto& steady = run.strokes[1];
                        ASSERT_FALSE(approaching.empty());
                        ASSERT_FALSE(steady.empty());
                        EXPECT_LT(approaching.front() + 150, approaching.back()) << "the pressure follows the hand";
                        EXPECT_LT(approaching.back(), 1024u);
                        EXPECT_NEAR(steady.front(), steady.back(), 60) << "a stroke starts at the hand's own pressure";
                    }});
    // A zoom out after a zoom in turns the wheel one way only.
    rows.push_back({"a zoom in, then a zoom out", "hand_mouse",
                    [] {
                        Script s;
                        s.right.at(open_at(0.66)).hold(10).to(2, pinched_at(0.66)).hold(4).to(12, pinched_at(0.8))
                            .to(2, open_at(0.8)).hold(15).to(2, pinched_at(0.8)).hold(4).to(12, pinched_at(0.66))
                            .to(2, open_at(0.66)).hold(10);
                        s.left.at(open_at(0.34)).hold(10).to(2, pinched_at(0.34)).hold(4).to(12, pinched_at(0.2))
                            .to(2, open_at(0.2)).hold(15).to(2, pinched_at(0.2)).hold(4).to(12, pinched_at(0.34))
                            .to(2, open_at(0.34)).hold(10);
                        return s;
                    },
                    "zoom", [](const Outcome& run) {
                        // The hands move apart in frames 17-28 and together in frames 52-63 (still
                        // hands turn the wheel a little either way with the tracker's jitter).
                        for (const auto& [frame, turn] : run.zooms) {
                            if (frame >= 17 && frame <= 28) {
                                EXPECT_GT(turn, 0) << "frame " << frame;
                            }
                            if (frame >= 52 && frame <= 63) {
                                EXPECT_LT(turn, 0) << "frame " << frame;
                            }
                        }
                    }});
    // The cursor stays on the screen whatever the hand does near the picture's edge.
    rows.push_back({"a hand near the picture's corner", "hand_mouse",
                    right_hand([](HandTrack& h) {
                        h.at(open_at(0.5)).hold(5).to(15, open_at(0.95, 0.95)).hold(10).to(15, open_at(0.05, 0.05))
                            .hold(10);
                    }),
                    "", [](const Outcome& run) {
                        std::vector<std::string> off;
                        for (const auto& p : run.cursor)
                            if (p.x < 0 || p.x >= 1920 || p.y < 0 || p.y >= 1080)
                                off.push_back(std::to_string(p.x) + ", " + std::to_string(p.y));
                        EXPECT_EQ(off, std::vector<std::string>{}) << "the cursor left the screen";
                    }});
    return rows;
}

TEST_F(HandModes, PointerHandlers) { run_table(pointer_rows()); }

// The left hand's little finger on its thumb, held about a second, moves one mode on: once per
// hold however long, and through what a webcam does to a held pinch.
std::vector<Row> mode_rows() {
    struct Hold {
        std::string what;
        std::function<void(HandTrack&)> course;  // from an open left hand
        std::string expected = "mode:hand_touch";
    };
    const HandPose little{.x = 0.35, .pinky = 0.04};
    const HandPose open{.x = 0.35};
    const std::vector<Hold> holds = {
        {"held 2.5 s", [=](HandTrack& h) { h.to(3, little).hold(75); }},
        {"held 5 s", [=](HandTrack& h) { h.to(3, little).hold(150); }},
        {"held 2.5 s with one bad frame after the switch",
         [=](HandTrack& h) { h.to(3, little).hold(40).at(open).at(little).hold(35); }},
        {"held 2.5 s with one bad frame before it",
         [=](HandTrack& h) { h.to(3, little).hold(15).at(open).at(little).hold(60); }},
        {"held at the threshold", [=](HandTrack& h) { h.to(3, {.x = 0.35, .pinky = 0.098}).hold(75); }},
        {"held with one frame lost in 20",
         [=](HandTrack& h) {
             h.to(3, little);
             for (int i = 0; i < 4; ++i) h.hold(19).lose(1).at(little);
         }},
        {"held 0.7 s", [=](HandTrack& h) { h.to(3, little).hold(20); }, ""},
        {"held twice", [=](HandTrack& h) { h.to(3, little).hold(40).to(3, open).hold(20).to(3, little).hold(40); },
         "mode:hand_touch mode:hand_pen"},
    };
    std::vector<Row> rows;
    for (const auto& hold : holds) {
        rows.push_back({"next mode " + hold.what, "hand_mouse",
                        [hold, open] {
                            Script s;
                            s.left.at(open).hold(10);
                            hold.course(s.left);
                            s.left.to(3, open).hold(10);
                            return s;
                        },
                        hold.expected});
    }
    // A pinch held across the switch presses nothing in the new mode until it is let go.
    const std::pair<const char*, const char*> held_across[] = {
        {"hand_mouse", "Ldown Lup mode:hand_touch t0down t0up"},
        {"hand_touch", "t0down t0up mode:hand_pen pendown penup"},
    };
    for (const auto& [mode, expected] : held_across) {
        rows.push_back({"a press held across a switch", mode,
                        [little, open] {
                            Script s;
                            s.right.at(open_at(0.6)).hold(10).to(3, pinched_at(0.6)).hold(60).to(3, open_at(0.6))
                                .hold(10).to(3, pinched_at(0.6)).hold(10).to(3, open_at(0.6)).hold(10);
                            s.left.at(open).hold(20).to(3, little).hold(40).to(3, open).hold(10);
                            return s;
                        },
                        expected});
    }
    // The same with the pinching hand unseen as the mode changes (lost for 5 frames, about when
    // the switch comes), back still pinching: the pinch is the one from before the switch.
    const std::pair<const char*, const char*> lost_across[] = {
        {"hand_mouse", "Ldown Lup mode:hand_touch t0down t0up"},
        {"hand_touch", "t0down t0up mode:hand_pen pendown penup"},
        {"hand_pen", "pendown penup mode:keyboard key:6"},
    };
    for (const auto& [mode, expected] : lost_across) {
        for (int lost_at : {49, 51}) {
            rows.push_back({"a press held across a switch, the hand lost at it", mode,
                            [little, open, lost_at] {
                                Script s;
                                s.right.at(open_at(0.6)).hold(10).to(3, pinched_at(0.6)).hold(lost_at - 14).lose(5)
                                    .at(pinched_at(0.6)).hold(20).to(3, open_at(0.6)).hold(10)
                                    .to(3, pinched_at(0.6)).hold(10).to(3, open_at(0.6)).hold(10);
                                s.left.at(open).hold(20).to(3, little).hold(40).to(3, open).hold(10);
                                return s;
                            },
                            expected, [lost_at](const Outcome& run) {
                                ASSERT_FALSE(run.switch_frames.empty());
                                EXPECT_GE(run.switch_frames[0], lost_at) << "the hand was seen at the switch";
                                EXPECT_LT(run.switch_frames[0], lost_at + 5) << "the hand was seen at the switch";
                            }});
        }
    }
    return rows;
}

TEST_F(HandModes, NextMode) { run_table(mode_rows()); }

}  // namespace
}  // namespace zv
