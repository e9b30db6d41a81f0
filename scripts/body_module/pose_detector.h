#pragma once
// Decoding of single-shot detectors (the pose detector here, the palm detector in the hand
// tracker): anchors, boxes and keypoints, weighted non-maximum suppression, and the region of
// interest a pose detection gives.
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/body_module/pose_geometry.h"

namespace zv::pose {

// Anchor centre in the detector's input, as fractions (fixed anchor size 1 x 1).
struct Anchor {
    float x = 0, y = 0;
};

// Grid anchors for square input: one feature map per run of equal strides, `per_layer` anchors
// per cell for each layer of that run, cells row by row.
std::vector<Anchor> generate_ssd_anchors(int input_size, std::span<const int> strides,
                                         int per_layer = 2);
// The 2254 anchors of the 224 x 224 pose detector.
const std::vector<Anchor>& pose_detector_anchors();

struct Detection {
    float score = 0;
    float xmin = 0, ymin = 0, width = 0, height = 0;
    std::vector<cv::Point2f> keypoints;
};

// Decodes raw detector output: `boxes` holds `stride` values per anchor (x-centre, y-centre,
// width, height, then keypoint pairs, all in input pixels relative to the anchor), `logits` one
// score logit per anchor. Keeps anchors scoring at least `min_score`.
std::vector<Detection> decode_detections(const float* boxes, const float* logits,
                                         std::span<const Anchor> anchors, int stride,
                                         int num_keypoints, float input_size, float min_score);

// Intersection over union of the axis-aligned boxes.
float box_iou(const Detection& a, const Detection& b);

// Clusters overlapping detections (IoU > threshold) around the best one left and replaces each
// cluster by its score-weighted mean box and keypoints with the best score. Highest score first.
std::vector<Detection> weighted_nms(std::vector<Detection> detections, float iou_threshold);

// Maps a detection from the letterboxed square back to fractions of the frame.
void remove_letterbox(Detection& detection, const Letterbox& padding);

// The landmark model's region for a pose detection: centred on the hip keypoint, "up" towards the
// full-body keypoint, side twice their distance scaled by 1.25.
RoiRect pose_detection_to_rect(const Detection& detection, cv::Size frame);

}  // namespace zv::pose
