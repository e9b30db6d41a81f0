// The two gaze pointer events.
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/eye_module/eye_calculation.h"
#include "scripts/gesture_events/eye_mode_2.h"
#include "scripts/gesture_events/eye_tracking_event.h"
#include "scripts/platform/recording_os.h"
#include "tests/gesture_events/event_stage.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::Landmarks;
using test::Recorder;
using test::Stage;
using Calls = std::vector<std::string>;

Landmarks eye(Coords gaze, Coords nose, bool face_box = true) {
    Landmarks l{{"eye_gaze", gaze}, {"nose3D", nose}};
    if (face_box) {
        l["headBox_tl"] = {100, 80};
        l["headBox_br"] = {220, 200};
    }
    return l;
}

std::string move_to(const Coords& gaze, const Coords& nose) {
    auto [x, y] = gaze2screen(Config(), 1600, 1000).get_coor(gaze, nose);
    return "move(" + float_repr(x) + ", " + float_repr(y) + ")";
}

class EyeEvents : public ::testing::Test {
protected:
    void SetUp() override {
        test::load_test_config();  // num_to_denoise 3; box 0.4..0.6; step 7
        recording->screen = {1600, 1000};
    }
    template <class E>
    std::shared_ptr<E> make() {
        auto event = std::make_shared<E>();
        rec.bind(*event, {"move"});
        event->set_bodypart_names({{"eye", "eye"}});
        return event;
    }
    std::shared_ptr<platform::RecordingOS> recording = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{recording};
    FakeBodyPart part{"eye"};
    Recorder rec;
};

TEST_F(EyeEvents, TrackingMovesToTheAveragedGazeEveryFrame) {
    std::vector<std::pair<double, double>> moves;
    auto event = std::make_shared<EyeTrackingEvent>();
    event->set_trigger_functions(
        {{"move", [&](const TriggerArgs& a) { moves.emplace_back(a[0].as_number(), a[1].as_number()); }}});
    event->set_bodypart_names({{"eye", "eye"}});
    Stage stage(event, {&part});
    stage.add();
    GesturePtr g = part.gesture("gaze_nose3d_gesture");
    const Coords gazes[] = {{0.1, -0.17, 0.5}, {0.3, -0.17, 0.5}, {0.2, -0.17, 0.5}, {0.2, -0.27, 0.5}};
    const Coords noses[] = {{60, 2, -3}, {64, 2, -3}, {60, 2, -3}, {60, 2, -3}};
    for (int f = 0; f < 4; ++f) {
        part.show(eye(gazes[f], noses[f]));
        stage.frame(f == 0 ? std::vector<GesturePtr>{g} : std::vector<GesturePtr>{});
    }
    stage.frame();  // the gaze has not moved: still one move per frame
    const gaze2screen mapping(Config(), 1600, 1000);
    const std::pair<double, double> expected[] = {
        mapping.get_coor(gazes[0], noses[0]),  // one stored position: that frame's values alone
        mapping.get_coor({0.2, -0.17, 0.5}, {62, 2, -3}),
        mapping.get_coor({0.2, -0.17, 0.5}, {(64.0 + 60 + 60) / 3, 2, -3}),  // the last three only
        mapping.get_coor({0.7 / 3, (-0.17 - 0.17 - 0.27) / 3, 0.5}, {(64.0 + 60 + 60) / 3, 2, -3}),
        mapping.get_coor({0.2, (-0.17 - 0.27 - 0.27) / 3, 0.5}, {60, 2, -3}),
    };
    ASSERT_EQ(moves.size(), std::size(expected));
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_NEAR(moves[i].first, expected[i].first, 1e-12) << i;
        EXPECT_NEAR(moves[i].second, expected[i].second, 1e-12) << i;
    }
}

TEST_F(EyeEvents, AveragingSkipsPositionsWithoutAFaceAndEmptyNoses) {
    using Positions = std::vector<PositionPtr>;
    auto position = [](Landmarks l) {
        auto map = std::make_shared<LandmarkMap>();
        for (auto& [k, v] : l) map->set(k, v);
        return PositionPtr(std::make_shared<test::LandmarkPosition>(map, nullptr));
    };
    const auto [gaze, nose] = EyeTrackingEvent::_denoise(Positions{
        position(eye({0.1, 0.1, 0.1}, {60, 0, 0})),
        position(eye({0.3, 0.3, 0.3}, {})),                    // gaze only
        position(eye({9.0, 9.0, 9.0}, {99, 9, 9}, false)),     // no face box: nothing
    });
    EXPECT_EQ(gaze, (Coords{0.2, 0.2, 0.2}));
    EXPECT_EQ(nose, (Coords{60, 0, 0}));
    const auto [no_gaze, no_nose] = EyeTrackingEvent::_denoise(Positions{position(eye({0.3, 0.3, 0.3}, {}))});
    EXPECT_EQ(no_gaze.size(), 3u);
    EXPECT_TRUE(no_nose.empty());

    // A frame whose average has no nose sends nothing, and the event stays active.
    auto event = make<EyeTrackingEvent>();
    Stage stage(event, {&part});
    stage.add();
    part.show(eye({0.1, -0.17, 0.5}, {}));
    stage.frame({part.gesture("gaze_nose3d_gesture")});
    EXPECT_EQ(rec.take(), Calls{});
    EXPECT_TRUE(stage.active());
    // A gaze parallel to the screen never meets it: nothing is sent.
    part.show(eye({0.1, -0.17, 0.0}, {60, 2, -3}));
    test::set_setting("modules/eye/num_to_denoise", 1);
    test::take_up(*event);
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{});
}

TEST_F(EyeEvents, TrackingAveragesEveryHeldPositionWithZero) {
    test::set_setting("modules/eye/num_to_denoise", 0);
    auto event = make<EyeTrackingEvent>();
    Stage stage(event, {&part});
    stage.add();
    GesturePtr g = part.gesture("gaze_nose3d_gesture");
    const double xs[] = {0.1, 0.2, 0.3, 0.4};
    for (double x : xs) {
        part.show(eye({x, -0.17, 0.5}, {60, 2, -3}));
        stage.frame(x == 0.1 ? std::vector<GesturePtr>{g} : std::vector<GesturePtr>{});
    }
    const Calls calls = rec.take();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back(), move_to({0.25, -0.17, 0.5}, {60, 2, -3}));
}

TEST_F(EyeEvents, JoystickStepsTowardsTheSideTheGazeLeftTheBoxBy) {
    auto event = make<EyeMode2Event>();
    struct Case {
        double x, y;
        Calls calls;
    };
    const Case cases[] = {
        {0.5, 0.5, {}},
        {0.6, 0.5, {"move(7, 0)"}},    // on the bound is outside
        {0.3, 0.45, {"move(-7, 0)"}},
        {0.5, 0.3, {"move(0, -7)"}},
        {0.55, 0.9, {"move(0, 7)"}},
        {0.5, 0.4, {}},                // on the y bound only: the tie picks x, inside on x
        {0.7, 0.2, {"move(0, -7)"}},   // farther out below than to the right
        {0.8, 0.3, {"move(7, 0)"}},    // farther out to the right
    };
    for (const auto& c : cases) {
        event->move_cursor(c.x, c.y, 0.6, 0.6, 0.4, 0.4);
        EXPECT_EQ(rec.take(), c.calls) << c.x << ", " << c.y;
    }
}

TEST_F(EyeEvents, JoystickTakesUpItsSwitchAndBounds) {
    auto event = make<EyeMode2Event>();
    Stage stage(event, {&part});
    stage.add();
    // Gazes at (0.2667, 0.3): left of the box by more than it is above it.
    part.show(eye({0.1, -0.17, 0.5}, {60, 2, -3}));
    stage.frame({part.gesture("gaze_nose3d_gesture")});
    EXPECT_EQ(rec.take(), Calls{"move(-7, 0)"});

    test::set_setting("handlers/eye_mode_switch/enable", false);
    test::set_setting("modules/eye/min_x", 0.1);
    test::take_up(*event);
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{});
    EXPECT_TRUE(stage.active());
    EXPECT_EQ(event->xmin, 0.1);  // taken up although switched off

    test::set_setting("handlers/eye_mode_switch/enable", true);
    test::set_setting("modules/eye/Eye_mouse_speed", 3);
    test::take_up(*event);
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{"move(0, -3)"});

    // A bound that is no number is refused when it is read, and the frame runs on the values in
    // force.
    test::set_setting("modules/eye/max_y", "high");
    EXPECT_THROW(event->read_settings(Settings::current()), TypeError);
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{"move(0, -3)"});
}

}  // namespace
}  // namespace zv
