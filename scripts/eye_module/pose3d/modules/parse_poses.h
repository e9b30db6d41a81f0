#pragma once
// People in 3D from the 3D pose network's maps: 2D poses from the extractor, 3D coordinates read
// from the features map at the neck and at each limb group's first confident keypoint, and a
// camera translation from the spread of the keypoints in 2D and 3D and the focal length.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/eye_module/pose3d/modules/inference_engine_openvino.h"
#include "scripts/eye_module/pose3d/modules/pose.h"

namespace zv::pose3d_modules {

// Extractor keypoint type -> keypoint of the 19-keypoint order (0 the neck, 1 the nose).
extern const std::array<int, 18> map_id_to_panoptic;
// Groups of keypoints read together, each in order of preference.
extern const std::array<std::array<int, 3>, 6> limbs;
constexpr int AVG_PERSON_HEIGHT = 180;
constexpr int NUM_KPT_PANOPTIC = 19;

struct RootRelativePoses {
    cv::Mat poses_3d;  // P x 76 floats: (x, y, z, confidence) per keypoint, -1 without a reading
    cv::Mat poses_2d;  // P x 58 floats: (x, y, confidence) per keypoint in grid cells, then the score
    std::array<int, 3> features_shape;  // channels, grid rows, grid columns
};

// Persons without a neck are dropped; persons with a neck at confidence 0.1 or less keep a 3D
// row of -1s.
RootRelativePoses get_root_relative_poses(const InferenceResults& inference_results);

// (P x 76 camera-space rows in centimetres, P x 58 rows in frame pixels), persons in the
// extractor's order, both empty when nobody is found. A person without 3D readings or whose
// translation cannot be computed counts as not found. Video mode tracks the persons across
// calls (process-wide state) and smooths their translations.
std::pair<cv::Mat, cv::Mat> parse_poses(const InferenceResults& inference_results, double input_scale, int stride,
                                        float fx, bool is_video = false);
// The same from the root-relative poses.
std::pair<cv::Mat, cv::Mat> parse_poses(const RootRelativePoses& root, double input_scale, int stride, float fx,
                                        bool is_video = false);

// The poses of the last video-mode call.
std::vector<Pose>& previous_poses_2d();

}  // namespace zv::pose3d_modules
