/*
 * Geometry helpers for the face landmarks: side lengths and resizing that keep the aspect ratio, a
 * dlib shape turned into integer pixels, and a named part looked up as an index range.
 */
#include "scripts/head_module/imutils.h"

#include <dlib/image_processing/full_object_detection.h>

#include "scripts/core/errors.h"

namespace zv::imutils {

int scaled_length(int length, int target, int reference) {
    // Same arithmetic as the reference helper: ratio first, then truncation.
    const double r = static_cast<double>(target) / static_cast<double>(reference);
    // Scaling a 640x481 image to width 500 gives r = 0.78125 and 375.78, cut to 375.
    return static_cast<int>(static_cast<double>(length) * r);
}

cv::Mat resize(const cv::Mat& image, int width, int height, int inter) {
    // This returned header shares its pixels with the caller's image; a resized result has its
    // own.
    if (width <= 0 && height <= 0) return image;
    cv::Size dim;
    if (width <= 0) {
        dim = cv::Size(scaled_length(image.cols, height, image.rows), height);
    } else {
        dim = cv::Size(width, scaled_length(image.rows, width, image.cols));
    }
    cv::Mat resized;
    cv::resize(image, resized, dim, 0, 0, inter);
    return resized;
}

FaceShape shape_to_np(const dlib::full_object_detection& shape) {
    FaceShape coords{};
    // Parts past the 68th are dropped; absent ones stay (0, 0).
    const auto n = std::min<unsigned long>(shape.num_parts(), coords.size());
    for (unsigned long i = 0; i < n; ++i) {
        coords[i] = cv::Point(static_cast<int>(shape.part(i).x()), static_cast<int>(shape.part(i).y()));
    }
    return coords;
}

std::pair<int, int> facial_landmark_range(std::string_view name) {
    for (const auto& r : FACIAL_LANDMARKS_IDXS) {
        if (r.name == name) return {r.start, r.end};
    }
    throw KeyError("'" + std::string(name) + "'");
}

}  // namespace zv::imutils
