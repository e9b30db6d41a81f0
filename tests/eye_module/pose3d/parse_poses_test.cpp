#include "scripts/eye_module/pose3d/modules/parse_poses.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/pose_maps.h"

namespace zv::pose3d_modules {
namespace {

// Root-relative rows of one person: (keypoint, grid x, grid y, 3D point) of its valid
// keypoints; the others keep -1.
struct Person {
    std::vector<std::tuple<int, cv::Point2f, cv::Point3f>> keypoints;
    float neck_confidence = 0.9f;
};

RootRelativePoses rows_of(const std::vector<Person>& people, cv::Size grid) {
    RootRelativePoses root{cv::Mat(0, 76, CV_32F), cv::Mat(0, 58, CV_32F), {57, grid.height, grid.width}};
    for (const auto& person : people) {
        cv::Mat row3(1, 76, CV_32F, cv::Scalar(-1)), row2(1, 58, CV_32F, cv::Scalar(-1));
        for (const auto& [k, p2, p3] : person.keypoints) {
            const float confidence = k == 0 ? person.neck_confidence : 0.9f;
            row2.at<float>(3 * k) = p2.x;
            row2.at<float>(3 * k + 1) = p2.y;
            row2.at<float>(3 * k + 2) = confidence;
            if (person.neck_confidence > 0.1f) {
                row3.at<float>(4 * k) = p3.x;
                row3.at<float>(4 * k + 1) = p3.y;
                row3.at<float>(4 * k + 2) = p3.z;
                row3.at<float>(4 * k + 3) = confidence;
            }
        }
        row2.at<float>(57) = 5;
        root.poses_3d.push_back(row3);
        root.poses_2d.push_back(row2);
    }
    return root;
}

const Person WORKED = {{{0, {29, 14}, {-15, -20, 5}},
                        {1, {33, 14}, {25, -20, 5}},
                        {3, {29, 18}, {-15, 20, -5}},
                        {9, {33, 18}, {25, 20, -5}}}};

TEST(ParsePoses, CameraSpaceAndFramePixels) {
    // Scale 10 cm per grid cell, focal length 30 cells, translation (95, 0, 300).
    const auto [poses_3d, poses_2d] = parse_poses(rows_of({WORKED}, {42, 32}), 0.5, 8, 480);
    ASSERT_EQ(poses_3d.size(), cv::Size(76, 1));
    ASSERT_EQ(poses_2d.size(), cv::Size(58, 1));
    const float* p3 = poses_3d.ptr<float>();
    EXPECT_FLOAT_EQ(p3[0], 80);
    EXPECT_FLOAT_EQ(p3[1], -20);
    EXPECT_FLOAT_EQ(p3[2], 305);
    EXPECT_FLOAT_EQ(p3[3], 0.9f);
    // An invalid keypoint gets the translation too; its confidence stays.
    EXPECT_FLOAT_EQ(p3[8], 94);
    EXPECT_FLOAT_EQ(p3[9], -1);
    EXPECT_FLOAT_EQ(p3[10], 299);
    EXPECT_EQ(p3[11], -1);
    const float* p2 = poses_2d.ptr<float>();
    EXPECT_EQ(p2[0], 464);  // 29 cells x 8 / 0.5
    EXPECT_EQ(p2[1], 224);
    EXPECT_EQ(p2[6], -1);
    EXPECT_EQ(p2[57], 5);

    // At 256 / 480 a keypoint at cell (10.25, 4.75) lands on frame pixel (153, 71), truncated.
    Person pixel = WORKED;
    std::get<1>(pixel.keypoints[1]) = {10.25f, 4.75f};
    const auto scaled = parse_poses(rows_of({pixel}, {42, 32}), 256.0 / 480, 8, 512).second;
    EXPECT_EQ(scaled.at<float>(3), 153);
    EXPECT_EQ(scaled.at<float>(4), 71);
}

TEST(ParsePoses, PersonsWithoutAPlaceInSpaceAreNotFound) {
    Person no_readings = WORKED;  // neck at 0.1: its 3D row holds only -1s
    no_readings.neck_confidence = 0.1f;
    Person one_point = WORKED;  // no 2D spread: the scale's denominator is 0
    for (auto& keypoint : one_point.keypoints) std::get<1>(keypoint) = {20, 20};
    Person not_finite = WORKED;
    std::get<2>(not_finite.keypoints[2]).x = NAN;
    Person moved = WORKED;
    for (auto& keypoint : moved.keypoints) std::get<2>(keypoint).z += 1;

    const auto [poses_3d, poses_2d] =
        parse_poses(rows_of({no_readings, one_point, not_finite, moved}, {42, 32}), 0.5, 8, 480);
    ASSERT_EQ(poses_3d.rows, 1);
    ASSERT_EQ(poses_2d.rows, 1);
    EXPECT_FLOAT_EQ(poses_3d.at<float>(2), 306);

    const auto [none_3d, none_2d] = parse_poses(rows_of({no_readings}, {42, 32}), 0.5, 8, 480);
    EXPECT_TRUE(none_3d.empty());
    EXPECT_TRUE(none_2d.empty());
}

// Features whose three channels of every keypoint hold row + column / 100 at each cell, so a
// 3D reading tells where it was read.
cv::Mat position_features(cv::Size grid) {
    cv::Mat features(std::vector<int>{57, grid.height, grid.width}, CV_32F);
    for (int c = 0; c < 57; ++c)
        for (int v = 0; v < grid.height; ++v)
            for (int u = 0; u < grid.width; ++u) features.at<float>(c, v, u) = v + u / 100.0f;
    return features;
}

TEST(GetRootRelativePoses, ReadsAtTheNeckAndAtEachLimbGroupsFirstConfidentKeypoint) {
    auto maps = test::empty_pose_maps({42, 32});
    test::draw_person(maps, {4, 5});
    maps.features = position_features({42, 32});
    const auto root = get_root_relative_poses(maps);
    ASSERT_EQ(root.poses_2d.size(), cv::Size(58, 1));
    EXPECT_EQ(root.features_shape, (std::array<int, 3>{57, 32, 42}));
    const float* p2 = root.poses_2d.ptr<float>();
    EXPECT_EQ(p2[0], 4.5f);  // the neck in grid cells
    EXPECT_EQ(p2[1], 5.5f);
    EXPECT_EQ(p2[6], -1);  // keypoint 2 is never found in 2D
    EXPECT_GT(p2[57], 0);

    const float* p3 = root.poses_3d.ptr<float>();
    auto reading = [&](int k) { return p3[4 * k] / AVG_PERSON_HEIGHT; };
    EXPECT_FLOAT_EQ(reading(0), 5.04f);   // at the neck, cell (4, 5)
    EXPECT_FLOAT_EQ(reading(2), 5.04f);   // in no group: at the neck
    EXPECT_FLOAT_EQ(reading(17), 2.06f);  // group [18, 17, 1]: at keypoint 18, cell (6, 2)
    EXPECT_FLOAT_EQ(reading(1), 1.05f);   // the nose ends with group [16, 15, 1]: cell (5, 1)
    EXPECT_FLOAT_EQ(reading(4), 13.07f);  // group [5, 4, 3]: at keypoint 5, cell (7, 13)
    EXPECT_EQ(p3[4 * 2 + 3], -1);         // confidences are the 2D ones
}

TEST(GetRootRelativePoses, APersonWithoutANeckIsDropped) {
    auto maps = test::empty_pose_maps({42, 32});
    test::draw_person(maps, {4, 5});
    test::draw_person(maps, {20, 5});
    maps.heatmaps(std::vector<cv::Range>{cv::Range(1, 2), cv::Range::all(), cv::Range(0, 12)}) = 0;
    const auto root = get_root_relative_poses(maps);
    ASSERT_EQ(root.poses_2d.rows, 1);
    EXPECT_EQ(root.poses_2d.at<float>(0), 20.5f);
}

TEST(ParsePoses, VideoModeTracksAcrossCalls) {
    auto maps = test::empty_pose_maps({42, 32});
    test::draw_person(maps, {4, 5});
    maps.features = position_features({42, 32});
    auto& previous = previous_poses_2d();
    previous.clear();
    const auto still = parse_poses(maps, 0.5, 8, 480).first;
    EXPECT_TRUE(previous.empty());  // still-image mode keeps nothing

    const auto first = parse_poses(maps, 0.5, 8, 480, true).first;
    ASSERT_EQ(previous.size(), 1u);
    const auto id = previous[0].id;
    // The first translation passes the filters unchanged, a repeated one too.
    EXPECT_EQ(cv::norm(first, still, cv::NORM_INF), 0);
    const auto second = parse_poses(maps, 0.5, 8, 480, true).first;
    EXPECT_EQ(previous[0].id, id);
    EXPECT_NEAR(cv::norm(second, still, cv::NORM_INF), 0, 1e-3);
    previous.clear();
}

}  // namespace
}  // namespace zv::pose3d_modules
