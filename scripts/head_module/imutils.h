#pragma once
// Small image helpers the face detector relies on: an aspect-keeping resize, the conversion of a
// 68-point face shape to integer pixel rows, and the named index ranges of that shape.
#include <array>
#include <string_view>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dlib {
class full_object_detection;
}

namespace zv::imutils {

// Resizes keeping the aspect ratio. With a width the height is ignored; with neither the image
// comes back unchanged. The other side is truncated, computed from the ratio as a double.
cv::Mat resize(const cv::Mat& image, int width = 0, int height = 0, int inter = cv::INTER_AREA);

// The other side's length as `resize` computes it (exposed so callers can predict sizes).
int scaled_length(int length, int target, int reference);

// One face shape as integer (x, y) pixels, point i in row i.
using FaceShape = std::array<cv::Point, 68>;
FaceShape shape_to_np(const dlib::full_object_detection& shape);

// Half-open [start, end) ranges of the 68-point numbering, in the library's table order.
struct LandmarkRange {
    std::string_view name;
    int start;
    int end;
};
inline constexpr std::array<LandmarkRange, 8> FACIAL_LANDMARKS_IDXS{{
    {"mouth", 48, 68},
    {"inner_mouth", 60, 68},
    {"right_eyebrow", 17, 22},
    {"left_eyebrow", 22, 27},
    {"right_eye", 36, 42},
    {"left_eye", 42, 48},
    {"nose", 27, 36},
    {"jaw", 0, 17},
}};
// The range of that name; throws KeyError for an unknown name.
std::pair<int, int> facial_landmark_range(std::string_view name);

}  // namespace zv::imutils
