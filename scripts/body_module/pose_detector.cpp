/*
 * Turns the raw output of a single-shot detector into a few clean boxes with keypoints, and a box
 * into the region to crop next. Anchors are laid out in the order of the network's outputs,
 * decoding pairs the two by index, and suppression merges the overlapping survivors. Coordinates
 * are fractions of the square network input until the letterbox is removed, and fractions of the
 * frame after that.
 */
#include "scripts/body_module/pose_detector.h"

#include <algorithm>
#include <cmath>

namespace zv::pose {

std::vector<Anchor> generate_ssd_anchors(int input_size, std::span<const int> strides,
                                         int per_layer) {
    std::vector<Anchor> anchors;
    for (size_t layer = 0; layer < strides.size();) {
        size_t last = layer;
        while (last + 1 < strides.size() && strides[last + 1] == strides[layer]) ++last;
        const int per_cell = per_layer * static_cast<int>(last - layer + 1);
        // Rounds up, so a partly covered last cell still gets anchors. With input 224, strides 8,
        // 16 and 32 give grids of 28, 14 and 7 cells a side; the three layers of stride 32 share
        // one grid with 6 anchors per cell, so the total is 1568 + 392 + 294 = 2254.
        const int fm = (input_size + strides[layer] - 1) / strides[layer];
        for (int y = 0; y < fm; ++y)
            for (int x = 0; x < fm; ++x)
                for (int k = 0; k < per_cell; ++k)
                    anchors.push_back({static_cast<float>((x + 0.5) / fm),
                                       static_cast<float>((y + 0.5) / fm)});
        layer = last + 1;
    }
    return anchors;
}

const std::vector<Anchor>& pose_detector_anchors() {
    // Built once, on the first call, and shared by later callers.
    static const std::vector<Anchor> anchors = [] {
        const int strides[] = {8, 16, 32, 32, 32};
        return generate_ssd_anchors(224, strides);
    }();
    return anchors;
}

std::vector<Detection> decode_detections(const float* boxes, const float* logits,
                                         std::span<const Anchor> anchors, int stride,
                                         int num_keypoints, float input_size, float min_score) {
    std::vector<Detection> out;
    for (size_t i = 0; i < anchors.size(); ++i) {
        const float* raw = boxes + i * stride;
        const float w = raw[2] / input_size, h = raw[3] / input_size;
        if (!(w >= 0) || !(h >= 0)) continue;  // also drops NaN
        const float logit = std::clamp(logits[i], -100.0f, 100.0f);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        // Written as a negated comparison so that a NaN score is dropped as well.
        if (!(score >= min_score)) continue;
        const Anchor& a = anchors[i];
        Detection d;
        d.score = score;
        d.width = w;
        d.height = h;
        // The box centre is an offset from the anchor; half the size is taken off to get the
        // corner. With input 224, a raw x of 22.4, an anchor at 0.5 and a width of 0.2 give 0.1 +
        // 0.5 - 0.1 = 0.5.
        d.xmin = raw[0] / input_size + a.x - w / 2;
        d.ymin = raw[1] / input_size + a.y - h / 2;
        for (int k = 0; k < num_keypoints; ++k)
            d.keypoints.emplace_back(raw[4 + 2 * k] / input_size + a.x,
                                     raw[5 + 2 * k] / input_size + a.y);
        out.push_back(std::move(d));
    }
    return out;
}

float box_iou(const Detection& a, const Detection& b) {
    const float ix = std::min(a.xmin + a.width, b.xmin + b.width) - std::max(a.xmin, b.xmin);
    const float iy = std::min(a.ymin + a.height, b.ymin + b.height) - std::max(a.ymin, b.ymin);
    // Boxes that only touch count as apart. Without this test, two negative overlaps would
    // multiply to a positive area.
    if (ix <= 0 || iy <= 0) return 0;
    const float inter = ix * iy;
    const float uni = a.width * a.height + b.width * b.height - inter;
    return uni > 0 ? inter / uni : 0;
}

std::vector<Detection> weighted_nms(std::vector<Detection> detections, float iou_threshold) {
    // Best first, with ties in input order. The leftovers of a round keep this order, so the front
    // is the best one in later rounds too.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const Detection& a, const Detection& b) { return a.score > b.score; });
    std::vector<Detection> out;
    std::vector<Detection> rest;
    while (!detections.empty()) {
        const Detection& top = detections.front();
        double total = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        std::vector<cv::Point2d> kps(top.keypoints.size());
        rest.clear();
        for (size_t i = 0; i < detections.size(); ++i) {
            const Detection& d = detections[i];
            // Overlap is measured against the top box itself, not the growing mean. The top joins
            // its own cluster without the test, since a box of zero area has an IoU of 0 even with
            // itself and the loop would never end.
            if (i != 0 && !(box_iou(top, d) > iou_threshold)) {
                rest.push_back(d);
                continue;
            }
            total += d.score;
            xmin += d.score * d.xmin;
            ymin += d.score * d.ymin;
            xmax += d.score * (d.xmin + d.width);
            ymax += d.score * (d.ymin + d.height);
            // Members must have at least as many keypoints as the top one.
            for (size_t k = 0; k < kps.size(); ++k)
                kps[k] += cv::Point2d(d.keypoints[k]) * static_cast<double>(d.score);
        }
        Detection merged;
        merged.score = top.score;
        if (total > 0) {
            // Scores 0.9 and 0.6 with left edges 0.2 and 0.3 give (0.18 + 0.18) / 1.5 = 0.24.
            merged.xmin = static_cast<float>(xmin / total);
            merged.ymin = static_cast<float>(ymin / total);
            merged.width = static_cast<float>(xmax / total) - merged.xmin;
            merged.height = static_cast<float>(ymax / total) - merged.ymin;
            for (const auto& k : kps) merged.keypoints.emplace_back(k / total);
        } else {  // all scores zero: keep the top one as it is
            merged = top;
        }
        out.push_back(std::move(merged));
        detections.swap(rest);
    }
    return out;
}

void remove_letterbox(Detection& d, const Letterbox& p) {
    // The share of the square that the picture fills. A 640x480 frame has 0.125 above and below,
    // so sy is 0.75 and y = 0.125 maps to 0. Sizes are only scaled, not shifted.
    const float sx = static_cast<float>(1 - p.left - p.right);
    const float sy = static_cast<float>(1 - p.top - p.bottom);
    const float left = static_cast<float>(p.left), top = static_cast<float>(p.top);
    d.xmin = (d.xmin - left) / sx;
    d.ymin = (d.ymin - top) / sy;
    d.width /= sx;
    d.height /= sy;
    for (auto& k : d.keypoints) k = {(k.x - left) / sx, (k.y - top) / sy};
}

RoiRect pose_detection_to_rect(const Detection& d, cv::Size frame) {
    // Converted to pixels first, because fractions of unequal width and height would distort the
    // distance and the angle. A detection with fewer than two keypoints throws here.
    const cv::Point2d hip(d.keypoints.at(0).x * frame.width, d.keypoints.at(0).y * frame.height);
    const cv::Point2d body(d.keypoints.at(1).x * frame.width, d.keypoints.at(1).y * frame.height);
    return rect_from_centre_and_point(hip, body, frame, 1.25);
}

}  // namespace zv::pose
