/*
 * Checks the smoothing of pose landmarks at two levels: a filter for one number, then a smoother
 * for a whole landmark list. Both keep state between calls, so the tests feed them frames with
 * microsecond timestamps and compare what goes in with what comes out. The smoother rewrites the
 * list it is given, which is why raw values are copied aside before the call.
 */
#include "scripts/body_module/landmark_smoothing.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace zv::pose {
namespace {

constexpr std::int64_t kFrameUs = 33333;

// Needs at least two values, because the sum is divided by the number of steps: 1, 3, 2 gives (2 +
// 1) / 2 = 1.5.
double mean_abs_step(const std::vector<double>& v) {
    double s = 0;
    for (size_t i = 1; i < v.size(); ++i) s += std::abs(v[i] - v[i - 1]);
    return s / static_cast<double>(v.size() - 1);
}

TEST(OneEuroFilter, FirstSamplePassesAndStaleTimestampsAreNotFiltered) {
    OneEuroFilter f(30, 0.05, 80, 1);
    EXPECT_DOUBLE_EQ(f.apply(100, kFrameUs, 0.01), 100);
    const double moved = f.apply(110, 2 * kFrameUs, 0.01);
    EXPECT_GT(moved, 100);
    EXPECT_LT(moved, 110);
    EXPECT_DOUBLE_EQ(f.apply(500, 2 * kFrameUs, 0.01), 500);  // same timestamp
    EXPECT_DOUBLE_EQ(f.apply(7, kFrameUs, 0.01), 7);          // going back
}

TEST(OneEuroFilter, FollowsFastMotionMoreClosely) {
    // The same step passes with less lag when the object moves fast relative to its size.
    auto lag_after_step = [](double object_size) {
        // A fresh filter per size keeps the runs apart. The step of 50 is 0.5 of an object of size
        // 100 but 0.005 of one of size 10000, so the second counts as slower and is smoothed
        // harder.
        OneEuroFilter f(30, 0.05, 80, 1);
        f.apply(0, kFrameUs, 1 / object_size);
        return 50 - f.apply(50, 2 * kFrameUs, 1 / object_size);
    };
    EXPECT_LT(lag_after_step(100), lag_after_step(10000));
}

TEST(PoseLandmarkSmoother, ReducesJitterOfStillPoseAndRestartsAfterReset) {
    const cv::Size frame(640, 480);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1.5);  // pixels
    std::normal_distribution<double> vis_noise(0, 0.05);
    PoseLandmarkSmoother smoother;
    std::vector<double> raw_x, raw_vis, out_x, out_vis, out_aux;
    for (int frame_nr = 1; frame_nr <= 60; ++frame_nr) {
        std::vector<RawLandmark> p(kModelLandmarks);
        for (int i = 0; i < kModelLandmarks; ++i)
            p[i] = {static_cast<float>((300 + i + noise(rng)) / 640),
                    static_cast<float>((200 + noise(rng)) / 480), 0,
                    static_cast<float>(0.8 + vis_noise(rng)), 1};
        raw_x.push_back(p[5].x * 640);
        raw_vis.push_back(p[5].visibility);
        smoother.apply(p, frame_nr * kFrameUs, frame, 300);
        out_x.push_back(p[5].x * 640);
        out_vis.push_back(p[5].visibility);
        out_aux.push_back(p[kHipCentre].x * 640);
    }
    EXPECT_EQ(out_x[0], raw_x[0]);
    EXPECT_LT(mean_abs_step(out_x), 0.5 * mean_abs_step(raw_x));
    EXPECT_LT(mean_abs_step(out_vis), 0.3 * mean_abs_step(raw_vis));
    // No raw series is kept for the hip centre; landmark 5 serves as the yardstick, as its noise
    // has the same spread.
    EXPECT_LT(mean_abs_step(out_aux), 0.5 * mean_abs_step(raw_x));

    // After a reset the first sample is the raw value again, even far away.
    smoother.reset();
    std::vector<RawLandmark> p(kModelLandmarks, RawLandmark{0.9f, 0.9f, 0.1f, 0.1f, 1});
    // Time still moves forward here, so the raw values cannot come from the rule for stale
    // timestamps.
    smoother.apply(p, 61 * kFrameUs, frame, 300);
    EXPECT_FLOAT_EQ(p[5].x, 0.9f);
    EXPECT_FLOAT_EQ(p[5].z, 0.1f);
    EXPECT_FLOAT_EQ(p[5].visibility, 0.1f);
}

TEST(PoseLandmarkSmoother, VisibilityFollowsAtOneTenthPerFrame) {
    PoseLandmarkSmoother smoother;
    std::vector<RawLandmark> p(kModelLandmarks, RawLandmark{0.5f, 0.5f, 0, 1.0f, 1});
    smoother.apply(p, kFrameUs, {640, 480}, 300);
    for (auto& q : p) q.visibility = 0.0f;
    smoother.apply(p, 2 * kFrameUs, {640, 480}, 300);
    // One tenth of the way from 1 to 0: 1 + 0.1 * (0 - 1) = 0.9.
    EXPECT_FLOAT_EQ(p[0].visibility, 0.9f);
    EXPECT_FLOAT_EQ(p[kBodyAlignment].visibility, 0.9f);
}

}  // namespace
}  // namespace zv::pose
