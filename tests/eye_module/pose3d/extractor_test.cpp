#include "scripts/eye_module/pose3d/modules/legacy_pose_extractor.h"

#include <gtest/gtest.h>

#include "tests/support/pose_maps.h"

namespace zv::pose3d_modules {
namespace {

cv::Mat map_of(int rows, int cols, std::initializer_list<std::tuple<int, int, float>> values) {
    cv::Mat m(rows, cols, CV_32F, cv::Scalar(0));
    for (const auto& [x, y, v] : values) m.at<float>(y, x) = v;
    return m;
}

std::vector<cv::Vec4d> peaks_of(cv::Mat map, int first_id = 0) {
    KeypointsByType all;
    const int count = extract_keypoints(map, all, first_id);
    EXPECT_EQ(count, static_cast<int>(all.at(0).size()));
    return all.at(0);
}

TEST(ExtractKeypoints, FloorAndStrictFourNeighbourPeaks) {
    // 0.1 passes the floor, just below it does not; a plateau of two equal maxima is no peak; a
    // peak on the border is compared with 0 outside; a diagonal neighbour does not count.
    cv::Mat map = map_of(12, 30, {{2, 2, 0.1f},
                                  {10, 2, 0.0999f},
                                  {16, 2, 0.5f},
                                  {17, 2, 0.5f},
                                  {0, 11, 0.3f},
                                  {25, 6, 0.7f},
                                  {26, 7, 0.9f}});
    const auto peaks = peaks_of(map, 5);
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_EQ(peaks[0], cv::Vec4d(0, 11, 0.3f, 5));  // x order, ids from the running total
    EXPECT_EQ(peaks[1], cv::Vec4d(2, 2, 0.1f, 6));
    EXPECT_EQ(peaks[2], cv::Vec4d(25, 6, 0.7f, 7));  // 26,7 is suppressed: 1.4 pixels away
    EXPECT_EQ(map.at<float>(2, 10), 0.0f);  // zeroed in place

    cv::Mat nothing = map_of(5, 5, {{2, 2, 0.05f}});
    EXPECT_TRUE(peaks_of(nothing).empty());
}

TEST(ExtractKeypoints, SuppressionKeepsTheFirstInXOrder) {
    // 5 columns and 3 rows apart (5.83): the later one in x order goes though it is higher.
    // Exactly 6 apart: both stay. Equal x: ordered by y.
    const auto close = peaks_of(map_of(20, 20, {{3, 10, 0.2f}, {8, 7, 0.9f}}));
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0], cv::Vec4d(3, 10, 0.2f, 0));

    const auto apart = peaks_of(map_of(20, 20, {{3, 10, 0.2f}, {9, 10, 0.9f}, {3, 2, 0.4f}}));
    ASSERT_EQ(apart.size(), 3u);
    EXPECT_EQ(apart[0], cv::Vec4d(3, 2, 0.4f, 0));
    EXPECT_EQ(apart[1], cv::Vec4d(3, 10, 0.2f, 1));
    EXPECT_EQ(apart[2], cv::Vec4d(9, 10, 0.9f, 2));

    // A flagged peak flags nothing: a chain 5 apart keeps the first and the third.
    const auto chain = peaks_of(map_of(5, 20, {{2, 2, 0.5f}, {7, 2, 0.5f}, {12, 2, 0.5f}}));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1][0], 12);
}

TEST(Linspace2d, EvenlySpacedWithBothEnds) {
    const cv::Mat points = linspace2d({1, 2}, {10, 20});
    ASSERT_EQ(points.size(), cv::Size(10, 2));
    EXPECT_EQ(points.type(), CV_64F);
    EXPECT_EQ(points.at<double>(0, 0), 1);
    EXPECT_EQ(points.at<double>(1, 0), 2);
    EXPECT_DOUBLE_EQ(points.at<double>(0, 9), 10);
    EXPECT_DOUBLE_EQ(points.at<double>(1, 3), 8);
}

// Keypoint lists and affinity fields for `group_keypoints`; ids are given in type order.
struct Grouping {
    Grouping(int rows = 64, int cols = 96)
        : kpts(18), pafs(std::vector<int>{38, rows, cols}, CV_32F, cv::Scalar(0)) {}
    void add(int type, int x, int y, double score) { kpts[type].push_back({double(x), double(y), score, 0}); }
    // The part's field is `value` everywhere.
    void field(int part, float ux, float uy) {
        pafs(std::vector<cv::Range>{cv::Range(BODY_PARTS_PAF_IDS[part][0], BODY_PARTS_PAF_IDS[part][0] + 1),
                                    cv::Range::all(), cv::Range::all()}) = ux;
        pafs(std::vector<cv::Range>{cv::Range(BODY_PARTS_PAF_IDS[part][1], BODY_PARTS_PAF_IDS[part][1] + 1),
                                    cv::Range::all(), cv::Range::all()}) = uy;
    }
    float& at(int part, int axis, int x, int y) { return pafs.at<float>(BODY_PARTS_PAF_IDS[part][axis], y, x); }
    std::pair<cv::Mat, cv::Mat> run() {
        int id = 0;
        for (auto& list : kpts)
            for (auto& k : list) k[3] = id++;
        return group_keypoints(kpts, pafs);
    }
    KeypointsByType kpts;
    cv::Mat pafs;
};

// Neck (type 1) at (20, 20) with type 2 ten to the right and type 5 ten below: parts 0 and 1.
Grouping three_keypoints() {
    Grouping g;
    g.add(1, 20, 20, 0.5);
    g.add(2, 30, 20, 0.5);
    g.add(5, 20, 30, 0.5);
    g.field(0, 1, 0);
    g.field(1, 0, 1);
    return g;
}

TEST(GroupKeypoints, ConnectsAlongTheFieldsIntoOneEntry) {
    auto [entries, keypoints] = three_keypoints().run();
    ASSERT_EQ(entries.rows, 1);
    ASSERT_EQ(entries.cols, 20);
    EXPECT_EQ(entries.type(), CV_64F);
    EXPECT_EQ(entries.at<double>(0, 1), 0);  // slot of type 1: keypoint id 0
    EXPECT_EQ(entries.at<double>(0, 2), 1);
    EXPECT_EQ(entries.at<double>(0, 5), 2);
    EXPECT_EQ(entries.at<double>(0, 0), -1);
    EXPECT_DOUBLE_EQ(entries.at<double>(0, 18), 0.5 * 3 + 1 + 1);  // scores plus two connections of 1
    EXPECT_EQ(entries.at<double>(0, 19), 3);
    ASSERT_EQ(keypoints.size(), cv::Size(4, 3));
    EXPECT_EQ(keypoints.at<double>(2, 1), 30);  // row r holds id r
}

TEST(GroupKeypoints, NineOfTenSamplesMustPass) {
    // Part 1 runs from (20, 20) to (20, 38): samples at rows 20, 22, ... 38, each landing on
    // its row or the one above once truncated.
    for (const int failing : {1, 2}) {
        Grouping g = three_keypoints();
        g.kpts[5][0] = {20, 38, 0.5, 0};
        for (int k = 0; k < failing; ++k)
            for (int row : {19 + 2 * (k + 1), 20 + 2 * (k + 1)}) g.at(1, 1, 20, row) = 0;
        auto [entries, keypoints] = g.run();
        ASSERT_EQ(entries.rows, failing == 1 ? 1 : 0) << failing << " failing samples";
        if (failing == 1) {
            EXPECT_DOUBLE_EQ(entries.at<double>(0, 18), 0.5 * 3 + 1 + 1);  // mean of the passing
        }
    }
}

TEST(GroupKeypoints, LongSegmentsArePenalised) {
    // The maps are 64 rows high: segments up to 32 long go free, longer ones lose
    // 32 / length - 1 from their score, here a field of 0.25; at 43 nothing is left.
    const std::pair<int, double> cases[] = {{32, 0.25}, {40, 0.25 + (32.0 / 40 - 1)}, {43, -1}};
    for (const auto& [length, ratio] : cases) {
        Grouping g = three_keypoints();
        g.kpts[5][0] = {20, 20.0 + length, 0.5, 0};
        g.field(1, 0, 0.25f);
        auto [entries, keypoints] = g.run();
        if (ratio < 0) {
            EXPECT_EQ(entries.rows, 0) << length;
            continue;
        }
        ASSERT_EQ(entries.rows, 1) << length;
        EXPECT_DOUBLE_EQ(entries.at<double>(0, 18), 0.5 * 3 + 1 + ratio) << length;
    }
}

TEST(GroupKeypoints, MidpointRoundsHalfToEven) {
    // Part 1 from the neck at (10, 10) to (15, 20): the midpoint (12.5, 15) rounds to (12, 15).
    // A poisoned field there rejects the pair (it also spoils one sample, which 9 of 10 allow);
    // poisoned one pixel to the right, which no sample touches, it does not.
    for (const bool poisoned_13 : {true, false}) {
        Grouping g;
        g.add(1, 10, 10, 0.5);
        g.add(2, 20, 10, 0.5);
        g.add(5, 15, 20, 0.5);
        g.field(0, 1, 0);
        const double norm = std::hypot(5.0, 10.0);
        g.field(1, static_cast<float>(5 / norm), static_cast<float>(10 / norm));
        const int poisoned_x = poisoned_13 ? 13 : 12;
        g.at(1, 0, poisoned_x, 15) = g.at(1, 1, poisoned_x, 15) = -1000;
        auto [entries, keypoints] = g.run();
        EXPECT_EQ(entries.rows, poisoned_13 ? 1 : 0) << "poisoned x " << poisoned_x;
    }
}

TEST(GroupKeypoints, ExtraPartsOnlyFillEmptySlots) {
    // Type 16 has no type 14 to hang on, so it starts an entry of its own (count 1); part 17
    // (type 2 -> 16) then fills slot 16 of the person and slot 2 of that single entry, changing
    // no count and no score.
    Grouping g = three_keypoints();
    g.add(16, 30, 40, 0.5);
    g.field(17, 0, 1);
    auto [entries, keypoints] = g.run();
    ASSERT_EQ(entries.rows, 1);
    EXPECT_EQ(entries.at<double>(0, 16), 3);
    EXPECT_EQ(entries.at<double>(0, 19), 3);
    EXPECT_DOUBLE_EQ(entries.at<double>(0, 18), 0.5 * 3 + 1 + 1);
}

TEST(GroupKeypoints, CountAndMeanFilters) {
    // Five keypoints in a row of parts 0, 1, 2, 3 with fields of 0.0625: total score
    // 0.125 * 4 + last + 4 * 0.0625. A last score of 0.25 gives a mean of exactly 0.2, kept;
    // 0.1875 gives less, dropped. A pair alone (count 2) is always dropped.
    for (const double last : {0.25, 0.1875}) {
        Grouping g;
        g.add(1, 20, 20, 0.125);
        g.add(2, 30, 20, 0.125);
        g.add(5, 20, 30, 0.125);
        g.add(3, 40, 20, 0.125);
        g.add(4, 50, 20, last);
        g.add(1, 70, 40, 1.0);  // a second neck with only a type-2 partner
        g.add(2, 80, 40, 1.0);
        g.field(0, 0.0625f, 0);
        g.field(1, 0, 0.0625f);
        g.field(2, 0.0625f, 0);
        g.field(3, 0.0625f, 0);
        auto [entries, keypoints] = g.run();
        ASSERT_EQ(entries.rows, last == 0.25 ? 1 : 0) << last;
        if (entries.rows) {
            EXPECT_EQ(entries.at<double>(0, 18) / entries.at<double>(0, 19), 0.2);
        }
    }
}

TEST(ExtractPoses, TwoPeopleInExtractorOrder) {
    // Neck, type 2 and type 5 of two people; the greedy choice takes the equal scores of both
    // people's own links in generation order, so the left person comes first.
    auto maps = test::empty_pose_maps({24, 16});
    for (const cv::Point neck : {cv::Point(16, 4), cv::Point(4, 4)}) {
        test::draw_keypoint(maps, 1, neck);
        test::draw_keypoint(maps, 2, neck + cv::Point(4, 0));
        test::draw_keypoint(maps, 5, neck + cv::Point(0, 4));
        test::draw_limb(maps, 0, neck, neck + cv::Point(4, 0));
        test::draw_limb(maps, 1, neck, neck + cv::Point(0, 4));
    }
    const cv::Range all = cv::Range::all();
    const cv::Mat heatmaps = maps.heatmaps(std::vector<cv::Range>{cv::Range(0, 18), all, all});
    const cv::Mat before = heatmaps.clone();
    const cv::Mat poses = extract_poses(heatmaps, maps.pafs, 4);
    ASSERT_EQ(poses.size(), cv::Size(55, 2));
    EXPECT_EQ(poses.type(), CV_32F);
    EXPECT_EQ(cv::norm(before, heatmaps, cv::NORM_INF), 0);  // the caller's maps stay
    for (int p = 0; p < 2; ++p) {
        const float* row = poses.ptr<float>(p);
        const float x = 4 * (p == 0 ? 4 : 16) + 2;
        EXPECT_EQ(row[3], x);  // type 1 (neck) at the upsampled peak
        EXPECT_EQ(row[4], 18);
        EXPECT_EQ(row[6], x + 16);  // type 2
        EXPECT_EQ(row[15], x);  // type 5
        EXPECT_EQ(row[16], 34);
        EXPECT_EQ(row[0], -1);  // no nose
        EXPECT_EQ(row[2], -1);
        EXPECT_GT(row[54], 0);
    }

    EXPECT_TRUE(extract_poses(heatmaps * 0, maps.pafs, 4).empty());
}

}  // namespace
}  // namespace zv::pose3d_modules
