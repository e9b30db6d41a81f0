#include "scripts/body_module/body_landmark_detector.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "scripts/body_module/body_position.h"
#include "scripts/tools/config.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/landmark_names.h"
#include "tests/support/paths.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::names_of;

std::vector<std::string> all_names() {
    std::vector<std::string> names(kPoseLandmarkNames.begin(), kPoseLandmarkNames.end());
    for (const auto& e : kExtremityLandmarks) names.emplace_back(e.name);
    return names;
}

// Gives the same chosen points for every frame, or nothing.
class ChosenPose : public BodyPoseSource {
public:
    explicit ChosenPose(std::optional<std::vector<PoseLandmark>> points) : points_(std::move(points)) {}
    std::optional<std::vector<PoseLandmark>> process(const cv::Mat&) override { return points_; }

private:
    std::optional<std::vector<PoseLandmark>> points_;
};

// Point i at (i / 64, i / 32) of the frame, depth -i / 100, with the two ankles' visibilities.
std::vector<PoseLandmark> points(float left_ankle, float right_ankle) {
    std::vector<PoseLandmark> p(33);
    for (int i = 0; i < 33; ++i) p[i] = {i / 64.0f, i / 32.0f, -i / 100.0f, 1.0f};
    p[pose_landmark_index("left_ankle")].visibility = left_ankle;
    p[pose_landmark_index("right_ankle")].visibility = right_ankle;
    return p;
}

TEST(BodyLandmarkDetector, AddsThePosePointsOnlyWhileAnAnkleIsVisibleEnough) {
    test::TempDataFolder data;
    data.write("config.json", test::kBodyConfig);  // ankle threshold 0.5
    const struct {
        float left, right;
        size_t entries;
    } cases[] = {{0.5f, 0.5f, 5}, {0.51f, 0.1f, 38}, {0.0f, 0.9f, 38}, {0.2f, 0.3f, 5}};
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
    for (const auto& c : cases) {
        BodyLandmarkDetector detector(std::make_unique<ChosenPose>(points(c.left, c.right)));
        RawData raw;
        detector.get_raw_data(raw, frame);
        const LandmarkMapPtr body = raw.get_data("body");
        ASSERT_TRUE(body);
        std::vector<std::string> expected = all_names();
        if (c.entries == 5) expected.erase(expected.begin(), expected.begin() + 33);
        EXPECT_EQ(names_of(*body), expected) << c.left << " " << c.right;
        // Right ankle (28) in pixels, also as the user's left ankle, with how surely it is seen.
        EXPECT_EQ(*body->get("left_ankle_extremity"),
                  (Coords{28 / 64.0f * 640.0, 28 / 32.0f * 480.0, -0.28f, c.right}));
    }

    BodyLandmarkDetector nobody(std::make_unique<ChosenPose>(std::nullopt));
    RawData raw;
    nobody.get_raw_data(raw, frame);
    EXPECT_FALSE(raw.get_data("body"));

    // Fractions become pixels of the frame as given, outside the picture too.
    std::vector<PoseLandmark> p = points(1, 1);
    p[0] = {0.25f, 0.5f, -0.3f, 1};
    p[15] = {-0.5f, 1.25f, 0, 0.25f};
    BodyLandmarkDetector detector(std::make_unique<ChosenPose>(p));
    detector.get_raw_data(raw, frame);
    EXPECT_EQ(*raw.get_landmark("body", "nose"), (Coords{160, 240, -0.3f, 1}));
    EXPECT_EQ(*raw.get_landmark("body", "right_wrist_extremity"), (Coords{-320, 600, 0, 0.25}));
}

// The person followed is written; a body further away than a body moves meanwhile (here a torso
// is 96 px: half of one at once, four a second) is someone else, written only once the person
// has been unseen long enough to be there.
TEST(BodyLandmarkDetector, WritesOnlyThePersonFollowed) {
    test::TempDataFolder data;
    data.write("config.json", test::kBodyConfig);
    struct Shown : BodyPoseSource {
        std::optional<std::vector<PoseLandmark>> process(const cv::Mat&) override { return points; }
        void reset() override { ++resets; }
        std::optional<std::vector<PoseLandmark>> points;
        int resets = 0;
    };
    // A body whose middle is at x (fractions), shoulders at y 0.3 and hips at 0.5, the ankles
    // out of sight (no pose to classify).
    auto body_at = [](double x) {
        std::vector<PoseLandmark> p(33, PoseLandmark{static_cast<float>(x), 0.4f, 0, 1});
        for (const char* s : {"left_shoulder", "right_shoulder"}) p[pose_landmark_index(s)].y = 0.3f;
        for (const char* h : {"left_hip", "right_hip"}) p[pose_landmark_index(h)].y = 0.5f;
        for (const char* a : {"left_ankle", "right_ankle"}) p[pose_landmark_index(a)].visibility = 0;
        return p;
    };
    struct Step {
        std::optional<double> x;  // the body the pose source gives, or none
        int frames;               // for this many frames
        bool written;             // in the last of them
    };
    const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
        {"a passer-by 256 px away", {{0.5, 3, true}, {0.1, 4, false}, {0.5, 1, true}}},
        {"the person 40 px on after a frame", {{0.5, 3, true}, {0.5625, 1, true}}},
        {"256 px away a fifth of a second later", {{0.5, 3, true}, {std::nullopt, 5, false}, {0.1, 1, false}}},
        {"256 px away a second later", {{0.5, 3, true}, {std::nullopt, 29, false}, {0.1, 1, true}}},
    };
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
    for (const auto& [what, steps] : cases) {
        SCOPED_TRACE(what);
        test::SteppedClock clock;
        auto pose = std::make_unique<Shown>();
        Shown& shown = *pose;
        BodyLandmarkDetector detector(std::move(pose));
        const std::map<std::string, PositionTrackerPtr> trackers{
            {"body", std::make_shared<PositionTracker>("body", position_class<BodyPosition>(), 0.2, 2.5)}};
        detector.set_trackers(&trackers);
        for (const Step& step : steps)
            for (int i = 0; i < step.frames; ++i) {
                clock.frame();
                shown.points.reset();
                if (step.x) shown.points = body_at(*step.x);
                RawData raw;
                detector.get_raw_data(raw, frame);
                trackers.at("body")->update(raw);
                if (i + 1 == step.frames) {
                    EXPECT_EQ(raw.get_data("body") != nullptr, step.written);
                }
            }
        if (what == "a passer-by 256 px away") {
            EXPECT_EQ(shown.resets, 4);  // the pose source looks anew for the person
        }
    }
}

// The real tracker on pictures of people.
class BodyLandmarkDetectorOnPictures : public ::testing::Test {
protected:
    static LandmarkMapPtr detect(const cv::Mat& image) {
        BodyLandmarkDetector detector;
        RawData raw;
        detector.get_raw_data(raw, image);
        return raw.get_data("body");
    }
};

TEST_F(BodyLandmarkDetectorOnPictures, FindsWholePeopleWithTheirExtremities) {
    for (const char* picture : {"messi5.jpg", "basketball1.png"}) {
        const cv::Mat image = test::sample_image(picture);
        const cv::Mat copy = image.clone();
        const LandmarkMapPtr body = detect(image);
        EXPECT_EQ(cv::norm(image, copy, cv::NORM_INF), 0.0) << picture;
        ASSERT_TRUE(body) << picture;
        EXPECT_EQ(names_of(*body), all_names()) << picture;
        for (const ExtremityLandmark& e : kExtremityLandmarks)
            EXPECT_EQ(*body->get(std::string(e.name)), *body->get(std::string(kPoseLandmarkNames[e.index])))
                << picture << " " << e.name;
    }
    // basketball1.png: the man on the left.
    EXPECT_LT((*detect(test::sample_image("basketball1.png"))->get("nose"))[0], 320);
    EXPECT_FALSE(detect(test::sample_image("fruits.jpg")));
}

TEST_F(BodyLandmarkDetectorOnPictures, AboveBothAnklesOnlyTheExtremitiesRemain) {
    test::TempDataFolder data;
    data.write("config.json", test::kBodyConfig);
    data.link_models("body");
    Config().get_editor().update("modules/body/ankle_visibility_threshold", Value(0.999));
    const LandmarkMapPtr body = detect(test::sample_image("messi5.jpg"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), 5u);
}

TEST_F(BodyLandmarkDetectorOnPictures, ATriggerAtTheTrackersOwnWristPixelIsTouched) {
    test::TempDataFolder data;
    data.write("config.json", test::kBodyConfig);
    data.link_models("body");
    BodyPosition::load_class_config();
    const LandmarkMapPtr body = detect(test::sample_image("messi5.jpg"));
    ASSERT_TRUE(body);
    const Coords& wrist = *body->get("left_wrist_extremity");
    Config().get_editor().update("body_gestures/extremity_triggers/hit/coordinates",
                                 Value::list({static_cast<int64_t>(wrist[0]), static_cast<int64_t>(wrist[1])}));
    Config().get_editor().update("modules/body/extremity_circle_radius", Value(1.0));
    // The extremity points alone: no classification.
    RawData extremities;
    for (const ExtremityLandmark& e : kExtremityLandmarks)
        extremities.add_landmark("body", std::string(e.name), *body->get(std::string(e.name)));
    const BodyPosition position(extremities.get_data("body"), std::make_shared<const NameSet>(NameSet{"hit", "duck"}));
    EXPECT_EQ(position.get_primitive("hit"), true);
    EXPECT_EQ(position.get_primitive("duck"), false);
}

}  // namespace
}  // namespace zv
