#include "scripts/head_module/face_detector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "scripts/core/errors.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

std::vector<std::pair<std::string, cv::Mat>> face_images() {
    std::vector<std::pair<std::string, cv::Mat>> images;
    auto add = [&](const std::string& name, const cv::Mat& bgr) {
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        images.emplace_back(name, gray);
    };
    for (const char* name : {"face_swapped.jpg", "227943776_1.jpg", "230501201_1.jpg"})
        add(name, test::sample_image(name));
    cv::VideoCapture video(test::opencv_sample("Megamind.avi").string());
    // Frames with two faces, one small, and with one large face.
    cv::Mat frame;
    for (int i = 0; i <= 220 && video.read(frame); ++i)
        if (i == 20 || i == 60 || i == 220) add("Megamind.avi frame " + std::to_string(i), frame);
    return images;
}

// The AVX2 build finds the faces of the baseline build, to the pixel.
TEST(FaceDetector, BuildsFindTheSameFaces) {
    const FaceDetector baseline(FaceDetector::Build::baseline);
    const FaceDetector best;
    EXPECT_EQ(baseline.build(), FaceDetector::Build::baseline);
    EXPECT_EQ(best.build(), FaceDetector::best_build());
    if (best.build() == FaceDetector::Build::baseline) GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto& [name, gray] : face_images()) {
        const auto want = baseline.detect(gray);
        const auto got = best.detect(gray);
        EXPECT_FALSE(want.empty()) << name;
        ASSERT_EQ(got.size(), want.size()) << name;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_LE(std::abs(got[i].left - want[i].left), 1) << name;
            EXPECT_LE(std::abs(got[i].top - want[i].top), 1) << name;
            EXPECT_LE(std::abs(got[i].right - want[i].right), 1) << name;
            EXPECT_LE(std::abs(got[i].bottom - want[i].bottom), 1) << name;
        }
    }
}

TEST(FaceDetector, TakesOnlyOneChannelBytes) {
    const FaceDetector detector;
    EXPECT_TRUE(detector.detect(cv::Mat(48, 64, CV_8UC1, cv::Scalar(0))).empty());
    EXPECT_THROW(detector.detect(cv::Mat()), ValueError);
    EXPECT_THROW(detector.detect(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0))), ValueError);
}

}  // namespace
}  // namespace zv
