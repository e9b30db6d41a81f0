/*
 * Gives overlay tests a repeatable background and an exact comparison with a stored picture. A
 * test draws on golden_frame() and passes the result to matches_golden(), which compares it or, in
 * update mode, saves it as the new reference. When the pictures differ, the drawn one is written
 * to golden_actual in the build directory, to be viewed next to the reference.
 */
#pragma once
// Golden-image comparison for overlay drawing. The stored PNGs under tests/fixtures/overlays/
// were made by this code and checked by eye; ZV_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/paths.h"

namespace zv::test {

// A fixed 640 x 480 BGR frame: smooth colour ramps, so overlays and blends show clearly.
inline cv::Mat golden_frame(int width = 640, int height = 480) {
    // Blue grows from left to right and green from top to bottom: column 320 of 640 gets 320 * 255
    // / 639 = 127. Width and height must be at least 2, since one less is the divisor.
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / (width - 1)),
                                                  static_cast<uchar>(y * 255 / (height - 1)), 64);
    return frame;
}

inline ::testing::AssertionResult matches_golden(const cv::Mat& image, const std::string& name) {
    std::filesystem::path golden = fixtures_dir() / "overlays" / (name + ".png");
    const char* update = std::getenv("ZV_UPDATE_GOLDEN");
    // Update mode passes without comparing anything.
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        cv::imwrite(golden.string(), image);
        return ::testing::AssertionSuccess();
    }
    cv::Mat expected = cv::imread(golden.string(), cv::IMREAD_COLOR);
    if (expected.empty()) return ::testing::AssertionFailure() << "missing golden image " << golden;
    std::filesystem::path actual = std::filesystem::path(ZV_BINARY_DIR) / "golden_actual" / (name + ".png");
    // absdiff throws on unequal sizes or types, so these are checked first. The reference is
    // loaded as 8-bit BGR, so the image must have that type.
    if (expected.size() != image.size() || expected.type() != image.type()) {
        std::filesystem::create_directories(actual.parent_path());
        cv::imwrite(actual.string(), image);
        return ::testing::AssertionFailure() << "size differs from " << golden << "; actual in " << actual;
    }
    cv::Mat diff;
    cv::absdiff(expected, image, diff);
    // countNonZero takes a single channel, hence the reshape; a pixel that differs in all three
    // channels counts three times.
    int differing = cv::countNonZero(diff.reshape(1));
    if (differing == 0) return ::testing::AssertionSuccess();
    std::filesystem::create_directories(actual.parent_path());
    cv::imwrite(actual.string(), image);
    return ::testing::AssertionFailure() << differing << " components differ from " << golden
                                         << "; actual in " << actual;
}

}  // namespace zv::test
