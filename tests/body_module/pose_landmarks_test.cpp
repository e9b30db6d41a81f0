#include "scripts/body_module/pose_landmarks.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace zv::pose {
namespace {

TEST(ImageWarps, LetterboxSamplesCornerToCornerWithBlackBorder) {
    // Pixel value = column, so each tensor column shows where it sampled the frame.
    cv::Mat frame(100, 200, CV_8UC3);
    for (int x = 0; x < 200; ++x) frame.col(x).setTo(cv::Scalar(x, 10, 250));
    cv::Mat out;
    letterbox_image(frame, 100, out);
    ASSERT_EQ(out.size(), cv::Size(100, 100));
    EXPECT_EQ(out.at<cv::Vec3b>(10, 50), cv::Vec3b(0, 0, 0));  // top band
    EXPECT_EQ(out.at<cv::Vec3b>(90, 50), cv::Vec3b(0, 0, 0));  // bottom band
    for (int i : {0, 21, 60, 99}) EXPECT_EQ(out.at<cv::Vec3b>(50, i)[0], 2 * i) << i;

    std::vector<float> t(3);
    image_to_tensor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 51, 255)), -1, 1, false, t.data());
    EXPECT_FLOAT_EQ(t[0], -1);
    EXPECT_FLOAT_EQ(t[1], -0.6f);
    EXPECT_FLOAT_EQ(t[2], 1);
    image_to_tensor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 51, 255)), 0, 1, true, t.data());
    EXPECT_FLOAT_EQ(t[0], 1);
    EXPECT_FLOAT_EQ(t[2], 0);
}

// Byte values across the range, rows of a view into a wider image (not contiguous), row lengths
// that are not a multiple of the vector width: each value is v * (hi - lo) / 255 + lo.
TEST(ImageWarps, TensorValuesForEveryRowAndChannel) {
    cv::Mat wide(3, 50, CV_8UC3);
    for (int i = 0; i < 3 * 50 * 3; ++i) wide.data[i] = static_cast<unsigned char>(i * 7 % 256);
    const cv::Mat view = wide(cv::Rect(1, 0, 43, 3));
    const float k = 2.0f / 255.0f;
    for (bool swap : {false, true}) {
        std::vector<float> t(3 * 43 * 3);
        image_to_tensor(view, -1, 1, swap, t.data());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 43; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = view.at<cv::Vec3b>(y, x)[swap ? 2 - c : c];
                    ASSERT_EQ(t[(y * 43 + x) * 3 + c], v * k + -1.0f) << y << "," << x << "," << c;
                }
    }
}

TEST(ImageWarps, CropAndProjectionAgreeOnRotatedRegions) {
    // A dot placed where a crop point projects to must show up at that crop point.
    const cv::Size frame_size(320, 200);
    const RoiRect rois[] = {
        {0.5, 0.5, 0.5, 0.8, 0.0},
        {0.4, 0.6, 100.0 / 320, 100.0 / 200, 0.6},
        {0.6, 0.4, 150.0 / 320, 150.0 / 200, -2.5},
    };
    for (const RoiRect& roi : rois) {
        std::vector<RawLandmark> p = {{0.25f, 0.15f, 0, 0, 0}};
        project_landmarks(p, roi);
        cv::Mat frame(frame_size, CV_8UC3, cv::Scalar::all(0));
        cv::circle(frame, {cvRound(p[0].x * 320 * 16), cvRound(p[0].y * 200 * 16)}, 3 * 16,
                   cv::Scalar::all(255), cv::FILLED, cv::LINE_AA, 4);
        const cv::Mat crop = crop_roi(frame, roi, 128);
        cv::Mat grey;
        cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
        const cv::Moments m = cv::moments(grey);
        ASSERT_GT(m.m00, 0) << roi.rotation;
        // Crop index i sits at fraction i / size.
        EXPECT_NEAR(m.m10 / m.m00, 0.25 * 128, 0.6) << roi.rotation;
        EXPECT_NEAR(m.m01 / m.m00, 0.15 * 128, 0.6) << roi.rotation;
    }
}

TEST(ImageWarps, CropReplicatesFrameEdgeOutsideTheFrame) {
    cv::Mat frame(50, 50, CV_8UC3, cv::Scalar(10, 20, 30));
    frame.col(0).setTo(cv::Scalar(200, 100, 50));
    const cv::Mat crop = crop_roi(frame, {0.0, 0.5, 1.0, 1.0, 0.0}, 50);
    EXPECT_EQ(crop.at<cv::Vec3b>(25, 2), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(crop.at<cv::Vec3b>(25, 45), cv::Vec3b(10, 20, 30));
}

TEST(PoseLandmarkDecoding, ScalesPointsAndAppliesSigmoids) {
    const float raw[] = {128, 64, -25.6f, 0, 100, 256, 0, 0, -100, 2};
    const auto p = decode_pose_landmarks(raw, 2, 256);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_FLOAT_EQ(p[0].x, 0.5f);
    EXPECT_FLOAT_EQ(p[0].y, 0.25f);
    EXPECT_FLOAT_EQ(p[0].z, -0.1f);
    EXPECT_FLOAT_EQ(p[0].visibility, 0.5f);
    EXPECT_FLOAT_EQ(p[0].presence, 1.0f);
    EXPECT_FLOAT_EQ(p[1].x, 1.0f);
    EXPECT_NEAR(p[1].visibility, 0.0f, 1e-6);
    EXPECT_NEAR(p[1].presence, 0.880797f, 1e-6);
}

TEST(HeatmapRefinement, MovesToWeightedCellIndexWithinWindow) {
    constexpr int n = 64, ch = 5;
    std::vector<float> hm(n * n * ch, -20.0f);  // sigmoid ~ 0 everywhere
    auto at = [&](int r, int q, int c) -> float& { return hm[(r * n + q) * ch + c]; };
    // Channel 0: a symmetric blob centred on cell (row 20, col 10).
    for (int dr = -1; dr <= 1; ++dr)
        for (int dq = -1; dq <= 1; ++dq) at(20 + dr, 10 + dq, 0) = (dr || dq) ? 0.0f : 3.0f;
    // Channel 1: the blob sits beyond the 7 x 7 window of the point: no confidence there.
    at(20, 20, 1) = 5.0f;
    // Channel 2: confident cell at the heatmap's corner, point in the corner cell.
    at(0, 0, 2) = 10.0f;
    // Channel 3: weak heatmap (below the minimum confidence).
    at(20, 10, 3) = -0.1f;
    std::vector<RawLandmark> p(ch);
    p[0] = {12.9f / 64, 21.5f / 64};  // within 3 cells of the blob
    p[1] = {10.5f / 64, 20.5f / 64};
    p[2] = {0.5f / 64, 0.5f / 64};
    p[3] = {10.5f / 64, 20.5f / 64};
    p[4] = {-0.5f, 0.5f};  // outside the crop: left alone even if confident
    for (int r = 0; r < n; ++r) at(r, 0, 4) = 10.0f;
    const auto before = p;
    refine_with_heatmap(p, hm.data(), n, n, ch);
    EXPECT_NEAR(p[0].x * 64, 10.0, 0.05);  // cell index, not index + 0.5
    EXPECT_NEAR(p[0].y * 64, 20.0, 0.05);
    EXPECT_EQ(p[1].x, before[1].x);
    EXPECT_NEAR(p[2].x * 64, 0.0, 1e-3);  // clipped window keeps the corner
    EXPECT_EQ(p[3].x, before[3].x);
    EXPECT_EQ(p[4].x, before[4].x);
}

TEST(RectFromAlignment, CentredOnHipsWithScaledSide) {
    const cv::Size frame(548, 342);
    const RawLandmark hip{270.3f / 548, 233.6f / 342}, align{209.4f / 548, 52.1f / 342};
    const RoiRect r = rect_from_alignment(hip, align, frame);
    EXPECT_NEAR(r.cx * 548, 270.3, 1e-3);
    EXPECT_NEAR(r.w * 548, 478.6, 0.1);
    EXPECT_NEAR(r.h * 342, 478.6, 0.1);
    EXPECT_NEAR(r.rotation * 180 / std::numbers::pi, -18.5, 0.05);
}

}  // namespace
}  // namespace zv::pose
