// The eye module on the fake runtime: the stage orchestration, the eye boxes, the detector's
// landmarks, the eye position and gesture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/eye_module/eye_gesture.h"
#include "scripts/eye_module/eye_landmark_detector.h"
#include "scripts/eye_module/eye_module.h"
#include "scripts/eye_module/eye_position.h"
#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "tests/support/data_folder.h"
#include "tests/support/eye_networks.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

using eye::MouseController;

// A camera-sized frame of a real picture (not mirror-symmetric).
cv::Mat camera_frame() {
    cv::Mat frame;
    cv::resize(test::sample_image("face_swapped.jpg"), frame, cv::Size(640, 480));
    return frame;
}

// Where a crop lies in the frame it was cut from.
cv::Rect place_of(const cv::Mat& crop) {
    // locateROI works because the crop is a view into the frame's own memory; a cloned crop would
    // report offset (0, 0). The view also keeps that memory alive, so the frame may be a
    // temporary.
    cv::Size whole;
    cv::Point offset;
    crop.locateROI(whole, offset);
    return {offset, crop.size()};
}

// Takes position and size in pixels, unlike the scene's face rows, which hold two corners as
// fractions of the frame. The third value is the confidence, here 1.
eye::FaceResult box(float x, float y, float w, float h) {
    const float row[7] = {0, 1, 1, x, y, w, h};
    return eye::FaceResult(row);
}

// Fills the four eye corners up to the five points of a full result with 0.5. The matrix only
// wraps the vector's memory, so it is cloned before the vector goes away.
eye::LandMarkResult points(std::vector<float> first_four) {
    first_four.resize(10, 0.5f);
    return eye::LandMarkResult(cv::Mat(5, 2, CV_32F, first_four.data()).clone());
}

TEST(MouseController, EyeBoxesAroundTheLandmarkPixels) {
    // The side is 1.8 times the distance between the corners: 30 * 1.8 = 54. Half of it, 27, is
    // taken from the midpoint (115, 50), giving the top left corner (88, 23).
    EXPECT_EQ(MouseController::createEyeBoundingBox({100, 50}, {130, 50}), (std::array<int, 4>{88, 23, 54, 54}));
    EXPECT_EQ(MouseController::createEyeBoundingBox({100, 50}, {100, 50}), (std::array<int, 4>{100, 50, 0, 0}));
    // Points that are no numbers, or beyond any image, give no box.
    EXPECT_EQ(MouseController::createEyeBoundingBox({NAN, 50}, {130, 50}), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(MouseController::createEyeBoundingBox({1e12, 50}, {130, 50}), (std::array<int, 4>{0, 0, 0, 0}));

    const cv::Mat frame = camera_frame();
    // Corners of the first eye at (230, 148) and (250, 148): a 36-pixel square about (240, 148);
    // the second eye hangs over the left edge and is cut short.
    const auto [second, first] =
        MouseController::landmarkPostProcessing(points({0.3f, 0.4f, 0.5f, 0.4f, -2.0f, 0.1f, -1.8f, 0.1f}),
                                                {box(200, 100, 100, 120)}, frame);
    // Landmarks are fractions of the face box: 200 + 0.3 * 100 = 230 and 100 + 0.4 * 120 = 148.
    // The returned pair holds the eye of the last two points first, which is why the names are
    // bound in reverse.
    EXPECT_EQ(place_of(first), cv::Rect(222, 130, 36, 36));
    // (-200 + 200 = 0, 112) and (20, 112): 36 wide about (10, 112), from column -8 on.
    EXPECT_EQ(place_of(second), cv::Rect(0, 94, 28, 36));

    const auto [empty, around] =
        MouseController::landmarkPostProcessing(points({0.3f, 0.4f, 0.5f, 0.4f, 0.6f, 0.4f, 0.6f, 0.4f}),
                                                {box(200, 100, 100, 120)}, frame);
    // A box without area gives an empty image and no exception, so callers have to test for it
    // before they feed the gaze network.
    EXPECT_TRUE(empty.empty());  // two equal corners: side 0
}

TEST(MouseController, AFaceOverTheEdgeMapsOntoTheCropActuallyCut) {
    // The right-edge face of the records: position (566.4, 0), size (147.2, 220.8), but only
    // columns 566..639 (74) and rows 0..219 (220) are cut and seen by the landmark network.
    const auto [second, first] =
        MouseController::landmarkPostProcessing(points({0.2f, 0.5f, 0.4f, 0.5f, 0.6f, 0.5f, 0.8f, 0.5f}),
                                                {box(566.4f, 0, 147.2f, 220.8f)}, camera_frame());
    // (580.8, 110) and (595.6, 110): 26 wide about (588.2, 110).
    EXPECT_EQ(place_of(first), cv::Rect(575, 97, 26, 26));
}

// The scripted networks share the scene with the test, so a change to it between two frames shows
// in the next result without building a new detector. The fake also counts requests and keeps the
// last inputs, which lets tests prove that a stage was skipped.
class EyeDetector : public ::testing::Test {
protected:
    void SetUp() override { test::script_eye_networks(*fake, scene); }
    std::unique_ptr<EyeLandmarkDetector> detector() {
        testing::internal::CaptureStdout();  // the pose front end's start-up lines
        auto made = std::make_unique<EyeLandmarkDetector>();
        testing::internal::GetCapturedStdout();
        return made;
    }
    // Each call starts with fresh raw data, so nothing found in an earlier frame can be mistaken
    // for this one's. The result is null when no face was usable.
    LandmarkMapPtr landmarks_of(EyeLandmarkDetector& d, const cv::Mat& frame) {
        RawData raw;
        testing::internal::CaptureStdout();
        d.get_raw_data(raw, frame);
        testing::internal::GetCapturedStdout();
        return raw.get_data("eye");
    }

    std::shared_ptr<test::FakeRuntime> fake = std::make_shared<test::FakeRuntime>();
    inference::ScopedRuntime scoped{fake};
    std::shared_ptr<test::EyeScene> scene = std::make_shared<test::EyeScene>();
    test::EyeNetworkPaths paths = test::eye_network_paths();
};

TEST_F(EyeDetector, TenLandmarksOfTheFirstFaceOnTheUnmirroredFrame) {
    auto d = detector();
    const cv::Mat frame = camera_frame();
    // A plain cv::Mat copy would share the pixels and change along with the frame, so the
    // comparison needs a clone.
    const cv::Mat before = frame.clone();
    const auto eye = landmarks_of(*d, frame);
    ASSERT_TRUE(eye);
    std::vector<std::string> names;
    for (const auto& entry : *eye) names.push_back(entry.name);
    // ElementsAre checks the order as well as the names, so a landmark that is added, dropped or
    // moved fails here.
    EXPECT_THAT(names, testing::ElementsAre("headBox_tl", "headBox_br", "headPos", "left_eye_OpenVino",
                                            "right_eye_OpenVino", "nose_tip_OpenVino", "left_lip_corner_OpenVino",
                                            "right_lip_corner_OpenVino", "eye_gaze", "nose3D"));
    EXPECT_EQ(cv::norm(before, frame, cv::NORM_INF), 0);  // the caller's image is untouched

    // Face (0.3, 0.2)-(0.6, 0.8) of 640 x 480, enlarged by 15 %.
    auto near = [](const Coords* c, Coords expected) {
        ASSERT_TRUE(c);
        ASSERT_EQ(c->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR((*c)[i], expected[i], 1e-3) << i;
    };
    // Horizontally the face spans 192 to 384, and 15 % of its 192 pixels is 28.8, half on each
    // side: 177.6 and 398.4. Vertically 96 to 384 grows by 21.6 at both ends.
    near(eye->get("headBox_tl"), {177.6, 74.4});
    near(eye->get("headBox_br"), {398.4, 405.6});
    near(eye->get("headPos"), {10, -5, 2});
    // Unlike the head box, which is in frame pixels, the facial points stay fractions of the face
    // crop.
    near(eye->get("nose_tip_OpenVino"), {0.6, 0.35});
    near(eye->get("eye_gaze"), {0.1, -0.17, 0.5});
    const float* nose =
        pose3d_modules::parse_poses(scene->pose, 256.0 / 480, 8, 512).first.ptr<float>() + 4;  // keypoint 1
    near(eye->get("nose3D"), {-nose[2], nose[0], -nose[1]});

    // The face crop comes from the frame flipped back to the camera's own view, frame after
    // frame.
    cv::Mat upside_down;
    cv::flip(frame, upside_down, 0);
    // The second picture differs from the first, so a crop kept from the previous frame would be
    // noticed.
    for (const cv::Mat& shown : {frame, upside_down}) {
        landmarks_of(*d, shown);
        cv::Mat flipped, crop;
        cv::flip(shown, flipped, 1);
        // The rectangle matches the enlarged corners with their fractions dropped: 398 - 177 = 221
        // columns and 405 - 74 = 331 rows.
        cv::resize(flipped(cv::Rect(177, 74, 221, 331)), crop, cv::Size(60, 60));
        // A largest difference of 0 means that every value is equal. The head and landmark
        // networks must both receive this same crop.
        EXPECT_EQ(cv::norm(inference::planar(crop), fake->counts(paths.head).last_inputs.at("data"), cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(inference::planar(crop), fake->counts(paths.landmarks).last_inputs.at("0"), cv::NORM_INF), 0);
    }
}

TEST_F(EyeDetector, NoFaceNoLandmarks) {
    auto d = detector();
    const struct {
        std::vector<std::array<float, 7>> faces;
        const char* why;
    } cases[] = {{{}, "no face"},
                 {{{0, 1, 0.3f, 0.3f, 0.2f, 0.6f, 0.8f}}, "below the threshold"},
                 {{{0, 1, 0.9f, 1.2f, 0.2f, 1.5f, 0.8f}}, "no pixel inside the frame"}};
    // One detector serves all three cases. In the last, the face starts at 1.2 * 640 = column 768,
    // and enlarging it only brings that back to 753.6, still right of column 639.
    for (const auto& c : cases) {
        scene->faces = c.faces;
        EXPECT_FALSE(landmarks_of(*d, camera_frame())) << c.why;
    }
    // The counters cover all the cases together, so none of them got as far as the head or pose
    // network.
    EXPECT_EQ(fake->counts(paths.head).requests, 0);
    EXPECT_EQ(fake->counts(paths.pose).requests, 0);
}

TEST_F(EyeDetector, AFaceWithoutPersonOrWithoutAnEyeImage) {
    auto d = detector();
    scene->nobody();
    auto eye = landmarks_of(*d, camera_frame());
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye->size(), 10u);
    ASSERT_TRUE(eye->get("nose3D"));
    // With nobody found, the nose is written as an empty list and not left out, so the count stays
    // at ten and the position has to look at the content, not just the name.
    EXPECT_TRUE(eye->get("nose3D")->empty());
    EyePosition position(eye);
    EXPECT_EQ(position.get_primitive("gaze"), true);
    EXPECT_EQ(position.get_primitive("nose3d"), false);

    // The second eye's corners coincide: an eye box of side 0, so no gaze this frame; the
    // rest is written as usual.
    scene->landmarks[6] = scene->landmarks[4];
    scene->landmarks[7] = scene->landmarks[5];
    // The first frame has already used the gaze network, so the count is compared with this value
    // and not with 0.
    const int gaze_requests = fake->counts(paths.gaze).requests;
    eye = landmarks_of(*d, camera_frame());
    ASSERT_TRUE(eye);
    // A gaze that could not be measured is absent altogether, unlike the missing nose, so nine
    // entries remain.
    EXPECT_FALSE(eye->contains("eye_gaze"));
    EXPECT_TRUE(eye->contains("nose3D"));
    EXPECT_EQ(eye->size(), 9u);
    EXPECT_EQ(fake->counts(paths.gaze).requests, gaze_requests);
    EXPECT_EQ(EyePosition(eye).get_primitive("gaze"), false);
}

// Head angles or landmark points that are no numbers are left out, with the gaze they feed.
TEST_F(EyeDetector, AnglesOrLandmarksThatAreNoNumbersAreLeftOut) {
    auto d = detector();
    auto names = [&] {
        const LandmarkMapPtr eye = landmarks_of(*d, camera_frame());
        std::vector<std::string> out;
        for (const auto& entry : *eye) out.push_back(entry.name);
        return out;
    };
    // One bad angle drops the whole head position and the gaze computed from it, while the facial
    // points stay.
    scene->angles[1] = NAN;
    EXPECT_THAT(names(), testing::ElementsAre("headBox_tl", "headBox_br", "left_eye_OpenVino", "right_eye_OpenVino",
                                              "nose_tip_OpenVino", "left_lip_corner_OpenVino",
                                              "right_lip_corner_OpenVino", "nose3D"));
    // The angle is restored so that the next result shows the effect of the landmark alone. One
    // bad coordinate drops all five facial points, not just its own.
    scene->angles[1] = -5;
    scene->landmarks[2] = NAN;
    EXPECT_THAT(names(), testing::ElementsAre("headBox_tl", "headBox_br", "headPos", "nose3D"));
    EXPECT_EQ(fake->counts(paths.gaze).requests, 0);
}

// The order of the network's output decides which face is used. Stderr can be captured around the
// helper because the helper captures stdout, and the two streams are independent.
TEST_F(EyeDetector, OnlyTheFirstOfSeveralFaces) {
    auto d = detector();
    scene->faces.push_back({0, 1, 0.8f, 0.0f, 0.0f, 0.2f, 0.3f});
    testing::internal::CaptureStderr();
    const auto eye = landmarks_of(*d, camera_frame());
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Too many faces for processing. Will be processed only 1 of 2."));
    ASSERT_TRUE(eye);
    EXPECT_NEAR((*eye->get("headBox_tl"))[0], 177.6, 1e-3);
    // The surplus face is removed from the list itself, so later stages work on one face.
    EXPECT_EQ(d->my_process->rois.size(), 1u);
}

TEST_F(EyeDetector, CreationFailsNamingTheNetwork) {
    // Replaces the scripted gaze network with one that lacks the right eye's input. The null
    // callback is enough because creation fails before any inference.
    fake->add(paths.gaze, {{{"left_eye_image", {1, 3, 60, 60}}}, {{"gaze_vector", {1, 3}}}, nullptr});
    EXPECT_THROW(
        {
            try {
                EyeModule module;
            } catch (const Error& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr("gaze network has no input \"right_eye_image\""));
                // The bare throw passes on the original exception with its own type, so the
                // message is checked here and RuntimeError by the macro outside.
                throw;
            }
        },
        RuntimeError);

    // A runtime without any network fails at the face network, and the message must contain its
    // path. The scope takes the place of the fixture's runtime from here on.
    auto missing = std::make_shared<test::FakeRuntime>();
    inference::ScopedRuntime only_missing{missing};
    try {
        EyeModule module;
        FAIL() << "built";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(paths.face));
    }

    inference::ScopedRuntime own{nullptr};
    try {
        EyeModule module;
        FAIL() << "built";
    } catch (const Error& e) {
        // The full text is compared here, not a part of it.
        EXPECT_STREQ(e.what(), "OpenVINO runtime not available in this build");
    }
}

TEST(EyePosition, PrimitivesOnlyWithLandmarks) {
    const auto used = std::make_shared<const NameSet>(NameSet{"gaze", "nose3d", "blink"});
    const EyePosition none(nullptr, used);
    // No landmark map at all means unknown, nullopt, which differs from the false given for a map
    // that lacks the landmark.
    EXPECT_EQ(none.get_primitive("gaze"), std::nullopt);
    EXPECT_EQ(none.get_primitive("nose3d"), std::nullopt);
    EXPECT_EQ(none.get_landmark("eye_gaze"), nullptr);
    // The names come back exactly as passed in, whether or not a value exists for them: "blink" is
    // in the set but yields nullopt even with a face.
    EXPECT_EQ(none.get_primitives_names(), *used);

    auto map = std::make_shared<LandmarkMap>();
    const EyePosition empty(map, used);  // an empty map still calculates
    EXPECT_EQ(empty.get_primitive("gaze"), false);
    map->set("eye_gaze", Coords{0.1, 0.2, 0.3});
    map->set("nose3D", Coords{});
    const EyePosition face(map, used);
    EXPECT_EQ(face.get_primitive("gaze"), true);
    EXPECT_EQ(face.get_primitive("nose3d"), false);
    EXPECT_EQ(face.get_primitive("blink"), std::nullopt);
    // Both sides are pointers, so this shows that the position hands out the map's own entry and
    // not a copy.
    EXPECT_EQ(face.get_landmark("eye_gaze"), map->get("eye_gaze"));
    EXPECT_TRUE(EyePosition(map).get_primitives_names().empty());
}

}  // namespace
}  // namespace zv
