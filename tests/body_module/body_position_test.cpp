#include "scripts/body_module/body_position.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"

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

TEST(BodyTriggerSquare, CoordinatesAreTruncatedTowardZeroAndTheSquareIsInclusive) {
    const struct {
        cv::Point2d trigger, landmark;
        double radius;
        bool inside;
    } cases[] = {
        {{100, 200}, {120.9, 219.99}, 20, true},  {{100, 200}, {121.0, 200.0}, 20, false},
        {{100, 200}, {79.99, 200.0}, 20, false},  {{100, 200}, {120.0, 220.0}, 20, true},  // the corner
        {{10.9, 10.9}, {-0.9, 5.0}, 10, true},    {{100, 100}, {102.9, 100.0}, 2.5, true},
        {{100, 100}, {103.0, 100.0}, 2.5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BodyPosition::in_trigger_square(c.trigger, c.landmark, c.radius), c.inside)
            << c.trigger << " " << c.landmark << " r " << c.radius;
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
    at(pose, "right_wrist") = {120.9f, 219.99f, 0};  // the user's left wrist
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

    update("body_gestures/extremity_triggers/duck/coordinates", Value::list({290, 150}));
    update("modules/body/extremity_circle_radius", Value(10.5));
    update("body_gestures/extremity_triggers/hit/landmark", Value("nose_extremity"));
    const BodyPosition moved(body, used({"duck", "hit", "kick"}));
    EXPECT_EQ(moved.get_primitive("duck"), true);   // nose (300, 160)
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
    const BodyPosition second(body, used({"hit", "walking_left"}));
    EXPECT_EQ(second.get_primitive("idle"), true);          // 4 idle and 6 walking votes...
    EXPECT_EQ(second.get_primitive("walking_left"), true);  // ...smoothed with the first frame
    EXPECT_EQ(window(), 2u);

    // A pose without size neither decides a state nor ages the window.
    const BodyPosition flat(body_landmarks(LandmarkArray(33, cv::Vec3f(5, 5, 0))), used({"hit"}));
    EXPECT_FALSE(flat.get_primitive("idle"));
    EXPECT_EQ(flat.get_primitive("hit"), false);
    EXPECT_EQ(window(), 2u);
}

TEST_F(BodyPositionTest, MissingSettingsFailThePosition) {
    test::TempDataFolder other;
    other.write("config.json", R"({"modules": {"body": {"min_confidence_threshold": 4.0}}})");
    EXPECT_THROW(BodyPosition(body_landmarks(standing_pose()), used({"idle"})), KeyError);
    EXPECT_NO_THROW(BodyPosition(nullptr, used({"idle"})));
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
    for (const char* key : {"modules/body/min_confidence_threshold", "modules/body/extremity_circle_radius"}) {
        const Value kept = Config().get_data(key);
        update(key, Value("high"));
        EXPECT_EQ(check({"idle"}), (std::vector<std::string>{key, " must be a number, not ", "'high'"}));
        update(key, kept);
    }

    test::TempDataFolder other;
    other.write("config.json", R"({"modules": {"body": {"min_confidence_threshold": 4.0}}})");
    EXPECT_EQ(check({"idle"}),
              (std::vector<std::string>{"JSON path does not exist: ", "modules/body/extremity_circle_radius"}));
}

}  // namespace
}  // namespace zv
