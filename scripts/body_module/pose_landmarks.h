#pragma once
// Decoding of the pose landmark model: raw points, heatmap refinement, projection to the frame.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/body_module/pose_geometry.h"

namespace zv::pose {

inline constexpr int kBodyLandmarks = 33;
inline constexpr int kModelLandmarks = 39;
inline constexpr int kHipCentre = 33;       // auxiliary point: centre of the hips
inline constexpr int kBodyAlignment = 34;   // auxiliary point: full-body size and rotation

// The landmark model's outputs the tracker reads: points, presence and heatmap. The layers that
// feed only the segmentation mask and the world landmarks are not run.
inline const std::vector<std::string> kLandmarkModelOutputs = {"Identity", "Identity_1", "Identity_3"};

struct RawLandmark {
    float x = 0, y = 0, z = 0;  // fractions of the crop (or frame, once projected)
    float visibility = 0, presence = 0;
};

// Reads `count` points of 5 values (x, y, z in input pixels, visibility and presence logits).
std::vector<RawLandmark> decode_pose_landmarks(const float* raw, int count, float input_size);

// Moves each point to the confidence-weighted centre of its heatmap channel within a
// kernel x kernel window around it, if the window's best confidence reaches `min_confidence`.
// `heatmap` is HWC logits with one channel per point.
void refine_with_heatmap(std::vector<RawLandmark>& points, const float* heatmap, int rows,
                         int cols, int channels, int kernel = 7, float min_confidence = 0.5f);

// Maps crop fractions to frame fractions; z scales with the region's width.
void project_landmarks(std::vector<RawLandmark>& points, const RoiRect& roi);

// The next frame's region from the hip-centre and alignment points (frame fractions).
RoiRect rect_from_alignment(const RawLandmark& hip, const RawLandmark& alignment, cv::Size frame,
                            double scale = 1.25);

}  // namespace zv::pose
