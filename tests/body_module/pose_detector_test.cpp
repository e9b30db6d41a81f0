/*
 * Checks the steps that turn raw SSD detector output into a rotated body region, on inputs small
 * enough to work out by hand. The tests follow the data: anchors place the boxes, decoding applies
 * offsets and logits to them, weighted suppression merges overlaps, the letterbox padding is
 * removed, and two keypoints define the region. Coordinates are fractions of the image unless a
 * test scales them to pixels.
 */
#include "scripts/body_module/pose_detector.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace zv::pose {
namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

TEST(SsdAnchors, PoseAndPalmGridsMatchKnownIndices) {
    const auto& pose = pose_detector_anchors();
    // Cells times anchors per cell: 28 x 28 x 2 + 14 x 14 x 2 + 7 x 7 x 6 = 2254. Indices 1568 and
    // 1960 therefore open the second and third grid, with first centres at 0.5 / 14 and 0.5 / 7.
    ASSERT_EQ(pose.size(), 2254u);
    const std::pair<size_t, float> pose_cases[] = {
        {0, 0.0178571f}, {1568, 0.0357143f}, {1960, 0.0714286f}, {2253, 0.9285714f}};
    for (auto [i, v] : pose_cases) {
        EXPECT_NEAR(pose[i].x, v, 1e-6) << i;
        EXPECT_NEAR(pose[i].y, v, 1e-6) << i;
    }
    // Anchors of one cell are consecutive, x runs fastest.
    EXPECT_EQ(pose[0].x, pose[1].x);
    EXPECT_GT(pose[2].x, pose[1].x);
    EXPECT_EQ(pose[2].y, pose[1].y);

    const int palm_strides[] = {8, 16, 16, 16};
    const auto palm = generate_ssd_anchors(192, palm_strides);
    // 24 x 24 x 2 = 1152 anchors for stride 8, then the three stride 16 layers share one 12 x 12
    // grid with 6 per cell, 864 more.
    ASSERT_EQ(palm.size(), 2016u);
    EXPECT_NEAR(palm[0].x, 0.0208333f, 1e-6);
    EXPECT_NEAR(palm[1152].x, 0.0416667f, 1e-6);
    EXPECT_NEAR(palm[2015].y, 0.9583333f, 1e-6);
}

TEST(DecodeDetections, ScalesRelativeToAnchorAndFiltersScores) {
    const Anchor anchors[] = {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.25f}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // x, y, w, h, then two keypoints; input 100 px.
    const float boxes[] = {
        10, -20, 40, 20, 5, 5, -5, 0,  // kept: score exactly at the threshold
        0, 0, 10, 10, 0, 0, 0, 0,      // dropped: score below
        0, 0, -1, 10, 0, 0, 0, 0,      // dropped: negative width
        0, 0, 10, nan, 0, 0, 0, 0,     // dropped: NaN height
    };
    const float logits[] = {0.0f, -0.01f, 1000.0f, 1000.0f};
    // Offsets are divided by the input size and added to the anchor: centre x is 0.25 + 10 / 100 =
    // 0.35, and half the width of 0.4 less gives xmin 0.15. Logit 0 has sigmoid 0.5, which equals
    // the threshold.
    const auto out = decode_detections(boxes, logits, anchors, 8, 2, 100.0f, 0.5f);
    ASSERT_EQ(out.size(), 1u);
    const Detection& d = out[0];
    EXPECT_FLOAT_EQ(d.score, 0.5f);
    EXPECT_FLOAT_EQ(d.width, 0.4f);
    EXPECT_FLOAT_EQ(d.height, 0.2f);
    EXPECT_FLOAT_EQ(d.xmin, 0.25f + 0.1f - 0.2f);
    EXPECT_FLOAT_EQ(d.ymin, 0.5f - 0.2f - 0.1f);
    ASSERT_EQ(d.keypoints.size(), 2u);
    EXPECT_FLOAT_EQ(d.keypoints[0].x, 0.30f);
    EXPECT_FLOAT_EQ(d.keypoints[1].x, 0.20f);
    EXPECT_FLOAT_EQ(d.keypoints[1].y, 0.5f);

    // A huge logit saturates instead of overflowing.
    const float big[] = {0, 0, 10, 10, 0, 0, 0, 0};
    const float huge_logit[] = {1e30f};
    const auto sat = decode_detections(big, huge_logit, std::span(anchors, 1), 8, 2, 100.0f, 0.5f);
    ASSERT_EQ(sat.size(), 1u);
    EXPECT_FLOAT_EQ(sat[0].score, 1.0f);
}

Detection box(float score, float x, float y, float w, float h, cv::Point2f kp) {
    return Detection{score, x, y, w, h, {kp}};
}

TEST(WeightedNms, MergesOverlapsByScoreAndKeepsOthersApart) {
    std::vector<Detection> in = {
        box(0.6f, 0.52f, 0.1f, 0.2f, 0.2f, {0.0f, 0.0f}),  // separate, listed first
        box(0.2f, 0.10f, 0.1f, 0.2f, 0.2f, {1.0f, 1.0f}),  // overlaps the best (IoU 2/3)
        box(0.8f, 0.14f, 0.1f, 0.2f, 0.2f, {0.0f, 0.0f}),  // best
        box(0.9f, 0.9f, 0.9f, 0.0f, 0.0f, {0.5f, 0.5f}),   // empty box: never overlaps
    };
    // The result is ordered by score, not by input. The merged box is the score-weighted mean,
    // xmin 0.8 * 0.14 + 0.2 * 0.10 = 0.132, but its score stays the best one's 0.8.
    const auto out = weighted_nms(in, 0.3f);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0].score, 0.9f);
    EXPECT_FLOAT_EQ(out[1].score, 0.8f);
    EXPECT_NEAR(out[1].xmin, (0.8f * 0.14f + 0.2f * 0.10f) / 1.0f, 1e-6);
    EXPECT_NEAR(out[1].width, 0.2f, 1e-6);
    EXPECT_NEAR(out[1].keypoints[0].x, 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(out[2].score, 0.6f);
    EXPECT_FLOAT_EQ(out[2].xmin, 0.52f);
    EXPECT_TRUE(weighted_nms({}, 0.3f).empty());
}

TEST(WeightedNms, OverlapMustExceedThreshold) {
    // Two unit-height boxes: width 1 each, offset so that the IoU is exactly 1/3 and 0.5.
    const Detection a = box(0.9f, 0.0f, 0.0f, 1.0f, 1.0f, {});
    const Detection at_half = box(0.5f, 1.0f / 3.0f, 0.0f, 1.0f, 1.0f, {});
    // Shifted by 1/3, the boxes share 2/3 of a union of 4/3.
    EXPECT_NEAR(box_iou(a, at_half), 0.5f, 1e-6);
    EXPECT_EQ(weighted_nms({a, at_half}, 0.5f).size(), 2u);
    EXPECT_EQ(weighted_nms({a, at_half}, 0.49f).size(), 1u);
}

TEST(RemoveLetterbox, MapsPaddedSquareBackToFrame) {
    cv::Mat frame(342, 548, CV_8UC3, cv::Scalar::all(0)), square;
    const Letterbox lb = letterbox_image(frame, 224, square);
    // The picture fills 342 / 548 = 0.624 of the square, so each band takes 0.188. A box starting
    // at the band's edge maps to ymin 0.
    const double pad = (1 - 342.0 / 548.0) / 2;
    EXPECT_DOUBLE_EQ(lb.left, 0);
    EXPECT_NEAR(lb.top, pad, 1e-12);
    Detection d = box(1, 0.5f, static_cast<float>(pad), 0.25f, 0.5f, {0.5f, 0.5f});
    remove_letterbox(d, lb);
    EXPECT_FLOAT_EQ(d.xmin, 0.5f);
    EXPECT_NEAR(d.ymin, 0.0f, 1e-6);
    EXPECT_NEAR(d.height, 0.5f * 548 / 342, 1e-5);
    EXPECT_NEAR(d.keypoints[0].y, 0.5f, 1e-6);
}

TEST(PoseDetectionToRect, HipCentredSquareTurnedTowardsBody) {
    // A detection measured on a 548 x 342 photo.
    const cv::Size frame(548, 342);
    Detection d = box(0.94f, 0, 0, 0, 0, {266.8f / 548, 227.4f / 342});
    d.keypoints.emplace_back(235.3f / 548, 63.1f / 342);
    // The box is empty because the keypoints alone set the region: the first is its centre, and
    // the side is 2.5 times their distance, hypot(31.5, 164.3) = 167.3, so about 418 px.
    const RoiRect r = pose_detection_to_rect(d, frame);
    EXPECT_NEAR(r.cx * 548, 266.8, 1e-3);
    EXPECT_NEAR(r.cy * 342, 227.4, 1e-3);
    EXPECT_NEAR(r.w * 548, 418.1, 0.3);  // inputs are rounded to 0.1 px
    EXPECT_NEAR(r.h * 342, 418.1, 0.3);
    EXPECT_NEAR(r.rotation * kDeg, -10.9, 0.05);
}

TEST(NormalizeRadians, WrapsIntoHalfOpenRange) {
    const double pi = std::numbers::pi;
    // The range is [-pi, pi), so odd multiples of pi land on its lower end.
    const std::pair<double, double> cases[] = {
        {0, 0}, {pi, -pi}, {-pi, -pi}, {1.5 * pi, -0.5 * pi}, {-1.5 * pi, 0.5 * pi}, {7 * pi, -pi}};
    for (auto [in, want] : cases) EXPECT_NEAR(normalize_radians(in), want, 1e-9) << in;
}

}  // namespace
}  // namespace zv::pose
