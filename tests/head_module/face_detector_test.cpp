#include "scripts/head_module/face_detector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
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

// Our scan, on one thread or two, gives dlib's faces and scores to the bit, in either build, on
// frames whose pyramid levels end in every column remainder of the filters' 8-wide steps.
TEST(FaceDetector, ScanGivesDlibsScores) {
    auto images = face_images();
    const cv::Mat frame = images.back().second;
    for (const int width : {64, 97, 203, 331, 640}) {
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(width, width * frame.rows / frame.cols));
        images.emplace_back("Megamind.avi frame 220 at width " + std::to_string(width), scaled);
    }
    for (const auto build : {FaceDetector::Build::baseline, FaceDetector::Build::avx2}) {
        const FaceDetector dlib_scan(build, FaceDetector::Scan::dlib);
        for (const int threads : {1, 2}) {
            const FaceDetector tuned(build, FaceDetector::Scan::tuned, threads);
            for (const auto& [name, gray] : images) {
                const auto want = dlib_scan.detect(gray);
                const auto got = tuned.detect(gray);
                const std::string where = name + ", threads " + std::to_string(threads);
                ASSERT_EQ(got.size(), want.size()) << where;
                for (std::size_t i = 0; i < want.size(); ++i) {
                    EXPECT_EQ(got[i].confidence, want[i].confidence) << where;
                    EXPECT_EQ(std::tie(got[i].left, got[i].top, got[i].right, got[i].bottom),
                              std::tie(want[i].left, want[i].top, want[i].right, want[i].bottom))
                        << where;
                }
            }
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
