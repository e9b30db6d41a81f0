#pragma once
// 2D poses from heatmaps and part-affinity fields: peaks of each keypoint type's heatmap become
// keypoint candidates; candidate pairs of each body part are scored along the part's affinity
// field, chosen greedily and assembled along a fixed tree of body parts into pose entries.
#include <array>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace zv::pose3d_modules {

// Body part -> its two keypoint types (A, B) and its two affinity channels (x, y).
extern const std::array<std::array<int, 2>, 19> BODY_PARTS_KPT_IDS;
extern const std::array<std::array<int, 2>, 19> BODY_PARTS_PAF_IDS;

// One keypoint: (x, y, score, id); x and y are whole pixels of the upsampled map, ids run over
// every type of one extraction.
using KeypointRecord = cv::Vec4d;
// One list per keypoint type, in type order; a list is ordered by x, then y.
using KeypointsByType = std::vector<std::vector<KeypointRecord>>;

// 2 x n doubles: row 0 the x, row 1 the y of n points from `start` to `stop`, ends included.
cv::Mat linspace2d(const cv::Vec2d& start, const cv::Vec2d& stop, int n = 10);

// Appends the peaks of one rows x columns float map (values below 0.1 are zeroed in place) as
// one list, with ids from `total_keypoint_num`; returns how many.
int extract_keypoints(cv::Mat& heatmap, KeypointsByType& all_keypoints, int total_keypoint_num);

// (pose entries, all keypoints): P x `pose_entry_size` doubles (member ids per type, -1 where
// none, then total score and keypoint count) and N x 4 doubles (the records, row r = id r).
// `pafs` is the upsampled channels x rows x columns float array.
std::pair<cv::Mat, cv::Mat> group_keypoints(const KeypointsByType& all_keypoints_by_type, const cv::Mat& pafs,
                                            int pose_entry_size = 20, double min_paf_score = 0.05);

// One row of 3K + 1 floats per person ((x, y, score) per type, -1 where missing, then the total
// score), coordinates in pixels of the maps scaled by `upsample_ratio`; empty when nobody.
// `heatmaps` is K x h x w with K = 18, `pafs` C x h x w with C >= 38; neither is changed.
cv::Mat extract_poses(const cv::Mat& heatmaps, const cv::Mat& pafs, double upsample_ratio);

}  // namespace zv::pose3d_modules
