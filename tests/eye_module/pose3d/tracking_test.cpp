/*
 * Checks the smoothing filters against hand-computed values, then the matching that carries a
 * person's id and filter from one frame to the next. `propagate_ids` takes the previous and the
 * current poses and writes into the current ones. New ids come from a process-wide counter, so
 * expected ids are relative to its value or to an id already handed out.
 */
#include <gtest/gtest.h>

#include "scripts/eye_module/pose3d/modules/one_euro_filter.h"
#include "scripts/eye_module/pose3d/modules/pose.h"

namespace zv::pose3d_modules {
namespace {

TEST(OneEuroFilter, AlphaAndSmoothing) {
    // Alpha is 1 / (1 + rate / (2 * pi * cutoff)): for 80 and 1 that is 1 / 13.732. The defaults
    // give the value for a rate of 30 and a cutoff of 1.
    EXPECT_NEAR(get_alpha(80, 1), 0.0728205, 1e-7);
    EXPECT_NEAR(get_alpha(), 0.1731707, 1e-7);

    OneEuroFilter f(80, 1, 0.01);
    EXPECT_EQ(f(0), 0);  // the first value passes unchanged
    // The slope 10 * 80 = 800 is smoothed from 0 to 58.26, which lifts the cutoff to 1 + 0.01 *
    // 58.26 = 1.583 and alpha to 0.11055.
    EXPECT_NEAR(f(10), 1.1055, 1e-4);
    // The raw input did not move, so the slope is 0 and its smoothed value decays to 54.01; alpha
    // becomes 0.1079 and closes that share of the remaining 8.8945.
    EXPECT_NEAR(f(10), 2.0653, 1e-4);
    EXPECT_EQ(*f.x_previous, 10);  // the raw input, not the result

    LowPassFilter low;
    EXPECT_EQ(low(4), 4);
    EXPECT_EQ(low(8), 6);  // alpha 0.5
}

// Keypoints not listed stay at (-1, -1), which marks them as missing.
Pose pose_at(std::initializer_list<std::pair<int, cv::Point>> found, double confidence) {
    Pose::Keypoints keypoints;
    keypoints.fill({-1, -1});
    for (const auto& [k, p] : found) keypoints[k] = p;
    return Pose(keypoints, confidence);
}

TEST(Pose, SimilarityCountsKeypointsAboveTheThreshold) {
    const Pose a = pose_at({{0, {100, 100}}, {1, {110, 60}}, {5, {130, 200}}}, 1);
    const Pose b = pose_at({{0, {103, 104}}, {1, {113, 64}}, {5, {133, 204}}}, 1);
    // Both border pixels count: 130 - 100 + 1 = 31 and 200 - 60 + 1 = 141.
    EXPECT_EQ(a.bbox, cv::Rect(100, 60, 31, 141));
    EXPECT_FLOAT_EQ(Pose::vars[1], 0.002704f);
    // Per keypoint the similarities are 0.8918, 0.3473 and 0.9395.
    const std::pair<double, int> cases[] = {{0.5, 2}, {0.34, 3}, {0.35, 2}, {0.89, 2}, {0.9, 1}, {0.94, 0}};
    // For keypoint 1 the squared distance is 9 + 16 = 25 and the box area 31 * 141 = 4371, so the
    // similarity is exp(-25 / (2 * 4371 * 0.002704)) = 0.3473.
    for (const auto& [threshold, count] : cases) EXPECT_EQ(get_similarity(a, b, threshold), count) << threshold;
    // A keypoint missing from either pose takes no part.
    EXPECT_EQ(get_similarity(a, pose_at({{0, {100, 100}}}, 1), 0.1), 1);
}

TEST(Pose, IdentitiesFollowConfidenceAndCarryTheFilters) {
    const int base = Pose::last_id + 1;  // process-wide: other tests may have used some
    std::vector<Pose> previous;
    std::vector<Pose> first = {pose_at({{0, {10, 10}}, {1, {10, 30}}, {2, {30, 30}}}, 0.6),
                               pose_at({{0, {200, 10}}, {1, {200, 30}}, {2, {220, 30}}}, 0.9)};
    propagate_ids(previous, first);
    EXPECT_EQ(first[1].id, base);  // the more confident one first
    EXPECT_EQ(first[0].id, base + 1);

    // Both persons again (moved by a pixel), a newcomer, and one sharing only two keypoints
    // with anybody.
    std::vector<Pose> second = {pose_at({{0, {11, 10}}, {1, {11, 30}}, {2, {31, 30}}}, 0.6),
                                pose_at({{0, {201, 10}}, {1, {201, 30}}, {2, {221, 30}}}, 0.9),
                                pose_at({{0, {400, 10}}, {1, {400, 30}}, {2, {420, 30}}}, 0.5)};
    propagate_ids(first, second);
    EXPECT_EQ(second[0].id, base + 1);
    EXPECT_EQ(second[1].id, base);
    // The newcomer matches nobody and takes the next free id.
    EXPECT_EQ(second[2].id, base + 2);
    EXPECT_EQ(second[0].translation_filter, first[0].translation_filter);
    EXPECT_EQ(second[1].translation_filter, first[1].translation_filter);

    std::vector<Pose> third = {pose_at({{0, {11, 10}}, {1, {11, 30}}, {3, {31, 30}}}, 0.6)};
    auto own_filter = third[0].translation_filter;
    propagate_ids(second, third);
    // Keypoints 0 and 1 coincide with the earlier person, but two similar keypoints are too few
    // for a match, so the pose gets a new id and keeps its own filter.
    EXPECT_EQ(third[0].id, base + 3);
    EXPECT_EQ(third[0].translation_filter, own_filter);
}

TEST(Pose, ContestedMatchGoesToTheMoreConfidentThenToTheLowerIndex) {
    std::vector<Pose> previous = {pose_at({{0, {10, 10}}, {1, {10, 30}}, {2, {30, 30}}}, 1)};
    // Gives the earlier pose an id by hand, as no propagation has run on it.
    previous[0].update_id();
    const int matched = *previous[0].id;
    for (const double second_confidence : {0.8, 0.5}) {
        std::vector<Pose> current = {pose_at({{0, {10, 10}}, {1, {10, 30}}, {2, {30, 30}}}, 0.5),
                                     pose_at({{0, {10, 10}}, {1, {10, 30}}, {2, {30, 30}}}, second_confidence)};
        propagate_ids(previous, current);
        // At 0.8 the second pose is served first and claims the match; at 0.5 the tie goes to
        // index 0. The loser gets a fresh, higher id.
        const int winner = second_confidence > 0.5 ? 1 : 0;
        EXPECT_EQ(current[winner].id, matched) << second_confidence;
        EXPECT_GT(*current[1 - winner].id, matched);
    }

    // A filter carried over keeps its state.
    std::vector<Pose> next = {pose_at({{0, {10, 10}}, {1, {10, 30}}, {2, {30, 30}}}, 1)};
    // Primes the filter with 0 before it is handed on. A fresh filter would return its first
    // input, 10, unchanged, whereas 1.1055 is the second step from 0 to 10.
    previous[0].filter({0, 0, 0});
    propagate_ids(previous, next);
    EXPECT_NEAR(next[0].filter({10, 10, 10})[0], 1.1055, 1e-4);
}

}  // namespace
}  // namespace zv::pose3d_modules
