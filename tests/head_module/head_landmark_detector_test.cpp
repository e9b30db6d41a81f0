#include "scripts/head_module/head_landmark_detector.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

// The predictor takes a while to load: one detector for the whole binary.
HeadLandmarkDetector& detector() {
    static HeadLandmarkDetector instance(640, 480);
    return instance;
}

cv::Mat sample(const std::string& name) {
    cv::Mat image = cv::imread(test::opencv_sample(name).string(), cv::IMREAD_COLOR);
    if (image.empty()) throw std::runtime_error("cannot read " + name);
    return image;
}

TEST(HeadLandmarkDetector, PreparedImageHasTheConfiguredWidthAndOneChannel) {
    struct Row {
        cv::Size in;
        cv::Size out;
    } rows[] = {
        {{1280, 720}, {640, 360}},
        {{640, 480}, {640, 480}},
        {{320, 320}, {640, 640}},
        {{434, 434}, {640, 640}},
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
    cv::Mat frame = sample("handSrc.jpg");
    cv::Mat gray;
    cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
    cv::Mat expected;
    cv::createCLAHE(2.0, cv::Size(8, 8))->apply(gray, expected);
    EXPECT_EQ(cv::norm(detector()._process_frame(frame), expected, cv::NORM_INF), 0.0);
}

TEST(HeadLandmarkDetector, FindsTheFaceOnFacePhotos) {
    for (const char* name : {"face_swapped.jpg", "227943776_1.jpg"}) {
        const cv::Mat gray = detector()._process_frame(sample(name));
        const auto shape = detector().find_face(gray);
        ASSERT_TRUE(shape) << name;
        // The jaw spans the face from left to right, the nose tip lies between the eyes and
        // the mouth, and every point is inside the prepared image.
        const auto& p = *shape;
        EXPECT_LT(p[0].x, p[33].x) << name;
        EXPECT_LT(p[33].x, p[16].x) << name;
        EXPECT_LT(p[39].y, p[33].y) << name;
        EXPECT_LT(p[33].y, p[62].y) << name;
        for (const auto& point : p) EXPECT_TRUE(cv::Rect(0, 0, gray.cols, gray.rows).contains(point)) << name;
    }
}

TEST(HeadLandmarkDetector, FindsNoFaceOnAHand) {
    EXPECT_FALSE(detector().find_face(detector()._process_frame(sample("handSrc.jpg"))));
}

TEST(HeadLandmarkDetector, MissingPredictorFileFails) {
    EXPECT_THROW(HeadLandmarkDetector(640, 480, "/nonexistent/shape_predictor.dat"), RuntimeError);
}

}  // namespace
}  // namespace zv
