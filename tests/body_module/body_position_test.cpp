#include "scripts/body_module/body_position.h"

#include <gtest/gtest.h>

#include <memory>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::at;
using test::body_landmarks;
using test::standing_pose;

// The test configuration with an idle class of four standing samples and a walking_left class
// of knee-raised ones, the classifier and a fresh smoother installed.
class BodyPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.write("config.json", test::kBodyConfig);
        LandmarkArray raised = standing_pose();
        at(raised, "right_knee") = {280, 300, -60};
        at(raised, "right_ankle") = {280, 380, -60};
        std::string idle, walking;
        for (int i = 0; i < 4; ++i) idle += test::sample_row("idle", standing_pose());
        for (int i = 0; i < 12; ++i) walking += test::sample_row("walk", raised);
        test::write_file(data.path() / "ml_models/body/no_equipment/idle.csv", idle);
        test::write_file(data.path() / "ml_models/body/no_equipment/walking_left.csv", walking);
        std::filesystem::create_directories(data.path() / "ml_models/body/equipment");
        BodyPosition::load_class_config();
        testing::internal::CaptureStdout();
        BodyPosition::pose_classification = std::make_shared<PoseClassification>();
        testing::internal::GetCapturedStdout();
        BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>();
    }
    void TearDown() override {
        BodyPosition::pose_classification.reset();
        BodyPosition::filtered_pose_classification.reset();
    }
    static void update(const std::string& key, const Value& value) { Config().get_editor().update(key, value); }
    static size_t window() { return BodyPosition::filtered_pose_classification->window_data.size(); }

    test::TempDataFolder data;
};

UsedPrimitives used(NameSet names) { return std::make_shared<const NameSet>(std::move(names)); }

// The disc the preview draws, with a band beyond it for a limb that touches already, and only
// for a limb the tracker sees.
TEST(BodyTriggerDisc, ASeenLimbTouchesInsideTheDiscAndLetsGoBeyondItsBand) {
    const BodyPosition::TouchTest test{20, 5, 0.5};
    const struct {
        cv::Point2d centre;
        Coords landmark;
        bool was, touches;
    } cases[] = {
        {{100, 200}, {119.9, 200}, false, true},         // 19 after truncation
        {{100, 200}, {120.0, 200}, false, false},        // on the edge: not inside
        {{100, 200}, {120, 220}, false, false},          // the square's corner is outside the disc
        {{100, 200}, {113, 213}, false, true},           // 18.4
        {{100.9, 200.9}, {80.1, 200.5}, false, false},   // (100, 200) and (80, 200)
        {{10.9, 10.9}, {-0.9, 10.0}, false, true},       // toward zero: 0 is 10 from 10
        {{100, 200}, {124.9, 200}, true, true},          // touching: lets go only at 25
        {{100, 200}, {125, 200}, true, false},
        {{100, 200}, {110, 200, 0, 0.51}, false, true},  // seen
        {{100, 200}, {110, 200, 0, 0.5}, false, false},  // the tracker only guesses it
        {{100, 200}, {110, 200, 0, 0.26}, true, true},   // touching: lets go at half the threshold
        {{100, 200}, {110, 200, 0, 0.25}, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BodyPosition::touches(c.centre, c.landmark, test, c.was), c.touches)
            << c.centre << " " << Value(c.landmark[0]).repr() << "," << Value(c.landmark[1]).repr()
            << (c.landmark.size() > 3 ? " visibility " + Value(c.landmark[3]).repr() : "") << " was " << c.was;
}

TEST_F(BodyPositionTest, ClassSettingsAreTheModesExercisesAndEveryTrigger) {
    EXPECT_EQ(BodyPosition::exercise_mode(), "no_equipment");
    EXPECT_EQ(BodyPosition::exercise_primitives(), (NameSet{"idle", "squat", "walking"}));
    EXPECT_EQ(BodyPosition::extremity_primitives(), (NameSet{"duck", "hit", "kick"}));
    EXPECT_EQ(BodyPosition::primitive_names(), (NameSet{"duck", "hit", "idle", "kick", "squat", "walking"}));
}

TEST_F(BodyPositionTest, WithoutABodyNothingHasAState) {
    const BodyPosition position(nullptr, used({"hit", "idle"}));
    for (const char* name : {"hit", "idle", "duck"}) EXPECT_FALSE(position.get_primitive(name)) << name;
    EXPECT_EQ(position.get_primitives_names(), (NameSet{"hit", "idle"}));
    EXPECT_EQ(window(), 0u);
}

TEST_F(BodyPositionTest, ExtremityPointsAloneGiveTriggerStatesOnly) {
    LandmarkArray pose = standing_pose();
    at(pose, "right_wrist") = {113.9f, 213.99f, 0};  // the user's left wrist, 18.4 from the trigger
    const BodyPosition position(body_landmarks(pose, false), used({"hit", "duck", "kick", "walking_left"}));
    EXPECT_EQ(position.get_primitive("hit"), true);
    EXPECT_EQ(position.get_primitive("duck"), false);
    EXPECT_FALSE(position.get_primitive("kick"));  // its knee is not in the frame
    EXPECT_FALSE(position.get_primitive("walking_left"));
    EXPECT_FALSE(position.get_primitive("idle"));
    EXPECT_EQ(window(), 0u);
    EXPECT_EQ(position.get_primitives_names(), (NameSet{"duck", "hit", "kick", "walking_left"}));
}

TEST_F(BodyPositionTest, UsedTriggersFollowTheConfigurationOfTheMoment) {
    const LandmarkMapPtr body = body_landmarks(standing_pose());  // left knee (320, 380)
    const BodyPosition only_duck(body, used({"duck"}));
    EXPECT_FALSE(only_duck.get_primitive("hit"));
    EXPECT_EQ(only_duck.get_primitive("duck"), false);

    const BodyPosition every(body);
    EXPECT_EQ(every.get_primitive("kick"), true);
    EXPECT_EQ(every.get_primitive("hit"), false);
    EXPECT_EQ(every.get_primitive("duck"), false);

    update("body_gestures/extremity_triggers/duck/coordinates", Value::list({293, 153}));
    update("modules/body/extremity_circle_radius", Value(10.5));
    update("body_gestures/extremity_triggers/hit/landmark", Value("nose_extremity"));
    const BodyPosition moved(body, used({"duck", "hit", "kick"}));
    EXPECT_EQ(moved.get_primitive("duck"), true);   // nose (300, 160), 9.9 away
    EXPECT_EQ(moved.get_primitive("hit"), false);   // the nose is far from (100, 200)
    EXPECT_EQ(moved.get_primitive("kick"), true);

    update("body_gestures/extremity_triggers/duck/coordinates", Value::list({290}));
    EXPECT_EQ(test::parts_of([&] { BodyPosition(body, used({"duck"})); }),
              (std::vector<std::string>{"The coordinates of the extremity trigger ", "duck",
                                        " are not two numbers: ", "[290]"}));
}

TEST_F(BodyPositionTest, AFullPoseIsClassifiedSmoothedAndComparedStrictly) {
    const LandmarkMapPtr body = body_landmarks(standing_pose());
    // Only triggers used: the idle samples alone vote, 4 of them, and 4.0 is not above 4.0.
    const BodyPosition first(body, used({"hit"}));
    EXPECT_EQ(first.get_primitive("idle"), false);
    EXPECT_FALSE(first.get_primitive("walking_left"));
    EXPECT_EQ(first.get_primitives_names(), (NameSet{"hit", "idle"}));
    EXPECT_EQ(window(), 1u);
    EXPECT_EQ(BodyPosition::filtered_pose_classification->window_data.front(), (ClassificationResult{{"idle", 4}}));

    update("modules/body/min_confidence_threshold", Value(3.5));
    const BodyPosition second(body, used({"hit", "walking_left"}), &first);
    EXPECT_EQ(second.get_primitive("idle"), true);          // 4 idle and 6 walking votes...
    EXPECT_EQ(second.get_primitive("walking_left"), true);  // ...smoothed with the first frame
    EXPECT_EQ(window(), 2u);

    // A pose without size neither decides a state nor ages the window.
    const BodyPosition flat(body_landmarks(LandmarkArray(33, cv::Vec3f(5, 5, 0))), used({"hit"}), &second);
    EXPECT_FALSE(flat.get_primitive("idle"));
    EXPECT_EQ(flat.get_primitive("hit"), false);
    EXPECT_EQ(window(), 2u);
}

// A state stays on until its score falls by the band under the threshold; the smoothing window
// holds one unbroken run of classified frames.
TEST_F(BodyPositionTest, AStateEndsBelowItsBandAndTheWindowRestartsAfterAGap) {
    const LandmarkMapPtr body = body_landmarks(standing_pose());  // idle scores 4 in every frame
    update("modules/body/min_confidence_threshold", Value(3.5));
    const BodyPosition on(body, used({"hit"}));
    EXPECT_EQ(on.get_primitive("idle"), true);
    update("modules/body/min_confidence_threshold", Value(4.5));  // band 1: off at 3.5 or less
    const BodyPosition held(body, used({"hit"}), &on);
    EXPECT_EQ(held.get_primitive("idle"), true);
    update("modules/body/min_confidence_band", Value(0.25));
    const BodyPosition off(body, used({"hit"}), &held);
    EXPECT_EQ(off.get_primitive("idle"), false);
    update("modules/body/min_confidence_band", Value(1.0));
    const BodyPosition stays_off(body, used({"hit"}), &off);
    EXPECT_EQ(stays_off.get_primitive("idle"), false);
    EXPECT_EQ(window(), 4u);

    // After a frame that classified nothing (the ankles hidden, or the body gone for longer than
    // a short dropout), the pose from before the gap no longer counts.
    const BodyPosition partial(body_landmarks(standing_pose(), false), used({"hit"}), &stays_off);
    EXPECT_EQ(window(), 4u);
    const BodyPosition back(body, used({"hit"}), &partial);
    EXPECT_EQ(window(), 1u);
    const BodyPosition gone(nullptr, used({"hit"}), &back);
    const BodyPosition seen_again(body, used({"hit"}), &gone);
    EXPECT_EQ(window(), 1u);
}

// A trigger touched in the previous position keeps touching in the band beyond its radius.
TEST_F(BodyPositionTest, ATouchingLimbLetsGoOnlyBeyondTheBand) {
    auto wrist_at = [](float x) {
        LandmarkArray pose = standing_pose();
        at(pose, "right_wrist") = {x, 200, 0};  // the user's left wrist; "hit" is at (100, 200), radius 20
        return body_landmarks(pose, false);
    };
    std::string states;
    std::unique_ptr<BodyPosition> previous;
    for (float x : {122.f, 119.f, 124.f, 121.f, 125.f, 124.f, 119.f}) {
        auto position = std::make_unique<BodyPosition>(wrist_at(x), used({"hit"}), previous.get());
        states += position->get_primitive("hit") == PrimitiveState(true) ? '1' : '0';
        previous = std::move(position);
    }
    EXPECT_EQ(states, "0111001");
}

// A body walking across the picture carries its hands and feet through circles it did not reach
// for: a wrist or an ankle touches only while the body stands about in its place, told over a
// quarter of a second; the nose is brought to its circle by moving the body, and touches as
// ever. A body seen again after a loss is taken to cross until it is seen standing.
TEST_F(BodyPositionTest, ALimbTheBodyCarriesAcrossThePictureTouchesNothing) {
    // The body is 300 px from nose to ankles: a speed of 1 is 300 px a second, 10 a frame.
    auto frame = [](double dx) {
        LandmarkArray pose = standing_pose();
        for (auto& p : pose) p[0] += static_cast<float>(dx);
        at(pose, "right_wrist") = {100, 200, 0};  // the user's left wrist, on "hit"
        return body_landmarks(pose, false);
    };
    struct Case {
        const char* what;
        double speed;
        bool lost_first;
        std::string hits;  // per frame, from the first
    };
    const Case cases[] = {
        {"standing", 0, false, "111111111111"},
        {"swaying", 0.15, false, "111111111111"},
        {"walking out slowly", 0.4, false, "111111110000"},
        {"walking out", 1, false, "111111110000"},
        {"back after a loss, standing", 0, true, "000000001111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SteppedClock clock;
        std::unique_ptr<BodyPosition> previous;
        if (c.lost_first) previous = std::make_unique<BodyPosition>(nullptr, used({"hit", "duck"}));
        std::string hits, ducks;
        for (int i = 0; i < 12; ++i) {
            clock.frame();
            // "duck" where the nose is.
            update("body_gestures/extremity_triggers/duck/coordinates", Value::list({300 + c.speed * 10 * i, 160}));
            auto position = std::make_unique<BodyPosition>(frame(c.speed * 10 * i), used({"hit", "duck"}), previous.get());
            hits += position->get_primitive("hit") == PrimitiveState(true) ? '1' : '0';
            ducks += position->get_primitive("duck") == PrimitiveState(true) ? '1' : '0';
            previous = std::move(position);
        }
        EXPECT_EQ(hits, c.hits);
        EXPECT_EQ(ducks, "111111111111");
    }
}

TEST_F(BodyPositionTest, GesturesAreCheckedWhenAdded) {
    auto check = [](NameSet names) {
        PrimitiveSet primitives;
        for (const auto& name : names) primitives.insert(Primitive(name, true));
        return test::parts_of([&] { BodyPosition::check_gesture("g", primitives); });
    };
    const std::vector<std::string> ok{"<no error>"};
    EXPECT_EQ(check({"hit", "kick", "idle", "walking_left"}), ok);
    EXPECT_EQ(check({"jump"}), (std::vector<std::string>{"The body gesture ", "g",
                                                         " uses a primitive that is neither an extremity trigger "
                                                         "nor a pose class: ",
                                                         "jump"}));
    update("body_gestures/extremity_triggers/kick/landmark", Value("left_kneecap"));
    EXPECT_EQ(check({"kick"}), (std::vector<std::string>{"The extremity trigger ", "kick",
                                                         " follows a landmark the body detector has not: ",
                                                         "left_kneecap", " (body gesture g)"}));
    update("body_gestures/extremity_triggers/hit/coordinates", Value("[1, \"a\"]"));
    EXPECT_EQ(check({"hit"}), (std::vector<std::string>{"The coordinates of the extremity trigger ", "hit",
                                                        " are not two numbers: ", "[1, 'a']", " (body gesture g)"}));
    // A trigger record of the wrong shape, and settings of the wrong kind, would fail every frame.
    Config().get_data("body_gestures/extremity_triggers/duck").as_dict().erase(Value("landmark"));
    EXPECT_EQ(check({"duck"}),
              (std::vector<std::string>{"The extremity trigger ", "duck", " has no \"landmark\"", " (body gesture g)"}));
    Config().get_data("body_gestures/extremity_triggers/duck").as_dict().set(Value("landmark"), Value(5));
    EXPECT_EQ(check({"duck"}), (std::vector<std::string>{"The \"landmark\" of the extremity trigger ", "duck",
                                                         " is not text: ", "5", " (body gesture g)"}));
    Config().get_data("body_gestures/extremity_triggers").as_dict().set(Value("duck"), Value("nose"));
    EXPECT_EQ(check({"duck"}), (std::vector<std::string>{"The extremity trigger ", "duck", " is not an object: ",
                                                         "'nose'", " (body gesture g)"}));
}

// The settings every body position uses are read once, by the module, not per position: a value
// of the wrong kind, or a band turned inside out (a negative width), is refused there, naming it.
TEST_F(BodyPositionTest, SettingsAreReadOnceAndBandsCheckTheirEnds) {
    using Parts = std::vector<std::string>;
    const std::string threshold = "modules/body/min_confidence_threshold", band = "modules/body/min_confidence_band",
                      radius = "modules/body/extremity_circle_radius", circle = "modules/body/extremity_circle_band",
                      visibility = "modules/body/extremity_visibility_threshold";
    const struct {
        std::string key;
        Value value;
        Parts parts;
    } cases[] = {
        {threshold, Value("high"), {threshold, " must be a number, not ", "'high'"}},
        {band, Value("high"), {band, " must be a number, not ", "'high'"}},
        {radius, Value("high"), {radius, " must be a number, not ", "'high'"}},
        {circle, Value("high"), {circle, " must be a number, not ", "'high'"}},
        {visibility, Value("high"), {visibility, " must be a number, not ", "'high'"}},
        {band, Value(-1.0), {band, " must be 0 or more, not ", "-1.0"}},
        {circle, Value(-5), {circle, " must be 0 or more, not ", "-5.0"}},
        {visibility, Value(-0.5), {visibility, " must be 0 or more, not ", "-0.5"}},
        {band, Value(0), {"<no error>"}},
    };
    for (const auto& c : cases) {
        const Value kept = Config().get_data(c.key);
        update(c.key, c.value);
        EXPECT_EQ(test::parts_of([] { BodySettings::read(Settings::current(), nullptr); }), c.parts) << c.key;
        update(c.key, kept);
    }
}

}  // namespace
}  // namespace zv
