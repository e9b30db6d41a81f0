#pragma once
// Inputs of the eye networks: face regions cut out of a planar frame (N x C x H x W, the
// camera's values and channel order) and a planar frame brought to a network's input shape.
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/eye_module/core/result_objs.h"
#include "scripts/eye_module/utils/inference_runtime.h"

namespace zv::eye {

// The pixels a face region covers in a frame of `frame` columns and rows: both corners
// truncated toward zero, then clipped to the frame (a value that is no number as 0). Empty when
// no pixel of it is inside.
cv::Rect roi_bounds(const FaceResult& roi, cv::Size frame);

// A copy of every batch item and channel over the region's pixels; a region with no pixel
// inside has zero rows or columns.
cv::Mat cut_roi(const cv::Mat& frame, const FaceResult& roi);
std::vector<cv::Mat> cut_rois(const cv::Mat& frame, const std::vector<FaceResult>& rois);

// A batch of one brought to `target_shape` (N, C, H, W), resampled bilinearly only when its
// size differs. ValueError "Expected a frame with 4 dimensions, but got 3" for a frame of
// another rank, "Only batch size 1 is supported" for a larger batch.
cv::Mat resize_input(const cv::Mat& frame, const inference::Shape& target_shape);

}  // namespace zv::eye
