#include "scripts/head_module/head_landmark_detector.h"

#include <gtest/gtest.h>

#include <iostream>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "scripts/head_module/head_biometrics.h"
#include "scripts/tools/config.h"
#include "tests/support/covered_face.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

// The predictor takes a while to load: one detector for the whole binary, built as the module
// builds it (camera size from the shipped config.json: 640 x 480).
HeadLandmarkDetector& detector() {
    static HeadLandmarkDetector instance;
    return instance;
}

TEST(HeadLandmarkDetector, PreparedImageHasTheConfiguredWidthAndOneChannel) {
    ASSERT_EQ(detector().cam_w(), 640);
    ASSERT_EQ(detector().cam_h(), 480);
    struct Row {
        cv::Size in;
        cv::Size out;
    } rows[] = {
        {{1280, 720}, {640, 360}},
        {{640, 480}, {640, 480}},
        {{320, 320}, {640, 640}},
        // The height is truncated after the ratio: 333 * (640 / 999.0) = 213.33...
        {{999, 333}, {640, 213}},
    };
    for (const auto& row : rows) {
        cv::Mat frame(row.in, CV_8UC3, cv::Scalar(10, 120, 240));
        const cv::Mat gray = detector()._process_frame(frame);
        EXPECT_EQ(gray.size(), row.out) << row.in;
        EXPECT_EQ(gray.type(), CV_8UC1);
    }
}

TEST(HeadLandmarkDetector, PreparedImageIsEqualisedGray) {
    cv::Mat frame = test::sample_image("handSrc.jpg");
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    cv::Mat expected;
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(gray, expected);
    EXPECT_EQ(cv::norm(detector()._process_frame(frame), expected, cv::NORM_INF), 0.0);
}

TEST(HeadLandmarkDetector, FacePhotosGiveSixtyEightPointsOnTheFaceAndTheNosePoint) {
    for (const char* name : {"face_swapped.jpg", "227943776_1.jpg"}) {
        const cv::Mat image = test::sample_image(name);
        const cv::Mat copy = image.clone();
        RawData raw_data;
        raw_data.add_landmark("Left", "wrist", Coords{0.1, 0.2, 0.3});
        detector().get_raw_data(raw_data, image);
        EXPECT_EQ(cv::norm(image, copy, cv::NORM_INF), 0.0) << name;
        EXPECT_EQ(raw_data.get_bodyparts(), (NameSet{"Left", "head"})) << name;
        EXPECT_EQ(raw_data.get_data("Left")->size(), 1u);

        const LandmarkMapPtr head = raw_data.get_data("head");
        ASSERT_TRUE(head) << name;
        std::vector<std::string> names;
        for (const auto& entry : *head) names.push_back(entry.name);
        ASSERT_EQ(names.size(), 70u) << name;
        for (int i = 0; i < 68; ++i) EXPECT_EQ(names[i], std::to_string(i));
        EXPECT_EQ(names[68], "nose_point");
        EXPECT_EQ(names[69], "mouth_fit");
        // A mouth in plain view stays put when the face's box moves.
        EXPECT_LT(head->get("mouth_fit")->at(0), Config().get_number("modules/head/mouth_fit")) << name;

        // Both photos are square, prepared at 640 x 640.
        HeadBiometrics::Points p;
        for (int i = 0; i < 68; ++i) {
            const Coords& c = *head->get(std::to_string(i));
            ASSERT_EQ(c.size(), 2u);
            EXPECT_EQ(c[0], std::floor(c[0]));
            EXPECT_TRUE(c[0] >= 0 && c[0] < 640 && c[1] >= 0 && c[1] < 640) << name << " " << i;
            p[i] = cv::Point2d(c[0], c[1]);
        }
        // The jaw runs left to right, the nose tip lies below the eyes and above the mouth.
        EXPECT_LT(p[0].x, p[33].x) << name;
        EXPECT_LT(p[33].x, p[16].x) << name;
        EXPECT_LT(p[39].y, p[33].y) << name;
        EXPECT_LT(p[33].y, p[62].y) << name;
        const Coords& nose = *head->get("nose_point");
        EXPECT_DOUBLE_EQ(nose[0], p[33].x / 640);
        EXPECT_DOUBLE_EQ(nose[1], p[33].y / 640);

        // A sane face: open eyes, a closed mouth, roughly facing the camera; measures in order.
        const HeadBiometrics biometrics(p);
        const Value& b = biometrics.get_biometrics();
        std::vector<std::string> keys;
        for (const auto& [k, v] : b.as_dict()) keys.push_back(k.as_text());
        EXPECT_EQ(keys, (std::vector<std::string>{"jaw_width", "mouth_width_ratio", "distance_bw_eye_and_eyebrows",
                                                  "mar", "ear", "head_turn_ratio"}));
        EXPECT_GT(b["jaw_width"].as_int(), 100) << name;
        EXPECT_GT(b["ear"].as_float(), 0.15) << name;
        EXPECT_LT(b["mar"].as_float(), 0.3) << name;
        EXPECT_GT(b["head_turn_ratio"].as_float(), 0.4) << name;
        EXPECT_LT(b["head_turn_ratio"].as_float(), 2.5) << name;
        std::cout << name << ": " << b.repr() << "\n";
    }
}

// A hand over the mouth and chin (real hand photos on a real face photo): where the face is still
// found, the mouth the shape predictor makes up under the hand moves with the face's box, past
// the shipped threshold of a mouth seen clearly.
TEST(HeadLandmarkDetector, AMouthUnderAHandIsNotSeenClearly) {
    const cv::Mat face = test::face_frame("230501201_1.jpg", 0.55);
    HeadLandmarkDetector uncovered(640, 480);
    const std::optional<imutils::FaceShape> points = uncovered.find_face(uncovered._process_frame(face));
    ASSERT_TRUE(points);
    const double clear = Config().get_number("modules/head/mouth_fit");
    int found = 0;
    for (const char* hand : {"handSrc.jpg", "handDst.jpg"})
        for (const test::CoverShape& shape : test::cover_shapes()) {
            const test::CoveredFace covered = test::cover_mouth(face, *points, test::hand_cutout(hand), shape);
            if (!covered.covers) continue;
            HeadLandmarkDetector detector(640, 480);  // a fresh search for each picture
            RawData raw_data;
            detector.get_raw_data(raw_data, covered.picture);
            const LandmarkMapPtr head = raw_data.get_data("head");
            if (!head) continue;
            ++found;
            EXPECT_GT(head->get("mouth_fit")->at(0), clear) << hand << ", " << shape.name;
        }
    EXPECT_GE(found, 3);
}

TEST(HeadLandmarkDetector, NosePointUsesThePreparedHeight) {
    // A wide frame: the face photo centred on a 1280 x 720 canvas is prepared at 640 x 360.
    const cv::Mat face = test::sample_image("227943776_1.jpg");
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128));
    face.copyTo(frame(cv::Rect((1280 - face.cols) / 2, (720 - face.rows) / 2, face.cols, face.rows)));
    RawData raw_data;
    detector().get_raw_data(raw_data, frame);
    ASSERT_TRUE(raw_data.get_data("head"));
    const Coords& p33 = *raw_data.get_landmark("head", "33");
    const Coords& nose = *raw_data.get_landmark("head", "nose_point");
    EXPECT_DOUBLE_EQ(nose[0], p33[0] / 640);
    EXPECT_DOUBLE_EQ(nose[1], p33[1] / 360);
    EXPECT_NEAR(nose[0], 0.5, 0.1);
    EXPECT_NEAR(nose[1], 0.5, 0.15);
}

TEST(HeadLandmarkDetector, NoFaceAddsNothing) {
    for (const char* name : {"handSrc.jpg", "fruits.jpg"}) {
        RawData raw_data;
        detector().get_raw_data(raw_data, test::sample_image(name));
        EXPECT_TRUE(raw_data.get_bodyparts().empty()) << name;
    }
}

TEST(HeadLandmarkDetector, MissingPredictorFileFails) {
    EXPECT_THROW(HeadLandmarkDetector(640, 480, "/nonexistent/shape_predictor.dat"), RuntimeError);
}

}  // namespace
}  // namespace zv
