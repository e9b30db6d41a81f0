#pragma once
// Synthetic output maps of the 3D pose network: people drawn as whole 18-keypoint skeletons
// into heatmaps and part-affinity fields on a grid, with a features map the caller fills.
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/eye_module/pose3d/modules/inference_engine_openvino.h"
#include "tests/support/fake_runtime.h"

namespace zv::test {

// Zero maps (features, 19 heatmaps, 38 fields) on a grid of `grid` (columns, rows).
pose3d_modules::InferenceResults empty_pose_maps(cv::Size grid);

// A keypoint of type `type` whose peak in the 4x upsampled heatmap lands on upsampled pixel
// (4 x + 2, 4 y + 2), that is grid position (x + 0.5, y + 0.5).
void draw_keypoint(pose3d_modules::InferenceResults& maps, int type, cv::Point grid_cell);
// The two affinity channels of body part `part` hold the unit vector from `a` to `b` on the
// cells along the segment between two keypoints drawn at those cells.
void draw_limb(pose3d_modules::InferenceResults& maps, int part, cv::Point a, cv::Point b);
// A standing person with every keypoint type, neck at `neck` (about 7 cells wide, 24 high:
// 4 above the neck and 19 below).
void draw_person(pose3d_modules::InferenceResults& maps, cv::Point neck);

// `count` people side by side on the grid of a 640 x 480 frame's network input (42 x 32), with
// features that give every keypoint its own 3D point.
pose3d_modules::InferenceResults people_maps(int count);

// The fake runtime's script of the 3D pose network answering every frame with `maps`; the
// stored input is 1 x 3 x 256 x `stored_width`.
FakeRuntime::Script pose_network(const pose3d_modules::InferenceResults& maps, int stored_width = 448);

}  // namespace zv::test
