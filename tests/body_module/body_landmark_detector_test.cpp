#include "scripts/body_module/body_landmark_detector.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "scripts/body_module/body_position.h"
#include "scripts/tools/config.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/landmark_names.h"
#include "tests/support/paths.h"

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
