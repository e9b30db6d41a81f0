/*
 * Prepares four-dimensional planar image arrays for the eye networks. Cutting goes through
 * roi_bounds, which keeps the ranges inside the frame, and yields crops with their own data.
 * resize_input works apart from that, and its result shares the frame's data when the size already
 * fits.
 */
#include "scripts/eye_module/utils/helper.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"

namespace zv::eye {

namespace {

// Plane (b, c) of a planar array, sharing its data.
cv::Mat plane(const cv::Mat& frame, int b, int c) {
    // The header does not own the pixels, so the array must outlive it, and writing through it
    // changes the array. Passing the row step keeps it correct when rows have gaps between them.
    return cv::Mat(frame.size[2], frame.size[3], frame.depth(), const_cast<uchar*>(frame.ptr(b, c)), frame.step[2]);
}

}  // namespace

cv::Rect roi_bounds(const FaceResult& roi, cv::Size frame) {
    // Bounded before the conversion, which is defined only for values an int holds; no number
    // counts as 0.
    auto pixel = [](float v, int bound) { return v > 0 ? (v < bound ? static_cast<int>(v) : bound) : 0; };
    auto corner = [&](float x, float y) { return cv::Point(pixel(x, frame.width), pixel(y, frame.height)); };
    const cv::Point p1 = corner(roi.position[0], roi.position[1]);
    // Position and size are added before truncation: 10.6 + 5.6 = 16.2 ends at 16, while
    // truncating them separately would end at 15.
    const cv::Point p2 = corner(roi.position[0] + roi.size[0], roi.position[1] + roi.size[1]);
    // Without the maximum, a negative size would make cv::Rect swap the corners and cover pixels
    // on the other side of the position.
    return cv::Rect(p1, cv::Point(std::max(p1.x, p2.x), std::max(p1.y, p2.y)));
}

cv::Mat cut_roi(const cv::Mat& frame, const FaceResult& roi) {
    const cv::Rect r = roi_bounds(roi, {frame.size[3], frame.size[2]});
    // Allocated before the empty check, so an empty crop still carries the batch and channel
    // counts.
    cv::Mat crop(std::vector<int>{frame.size[0], frame.size[1], r.height, r.width}, frame.type());
    if (r.empty()) return crop;
    const cv::Range all = cv::Range::all();
    frame(std::vector<cv::Range>{all, all, cv::Range(r.y, r.y + r.height), cv::Range(r.x, r.x + r.width)}).copyTo(crop);
    return crop;
}

std::vector<cv::Mat> cut_rois(const cv::Mat& frame, const std::vector<FaceResult>& rois) {
    std::vector<cv::Mat> crops;
    for (const auto& roi : rois) crops.push_back(cut_roi(frame, roi));
    return crops;
}

cv::Mat resize_input(const cv::Mat& frame, const inference::Shape& target_shape) {
    if (frame.dims != static_cast<int>(target_shape.size()))
        throw ValueError({"Expected a frame with ", std::to_string(target_shape.size()), " dimensions, but got ",
                          std::to_string(frame.dims)});
    if (frame.size[0] != 1) throw ValueError({"Only batch size 1 is supported"});
    // The first check only shows that both ranks agree; this one makes them four before the
    // entries are read.
    if (target_shape.size() != 4)
        throw ValueError({"Expected a shape of 4 entries, but got ", std::to_string(target_shape.size())});
    const int n = target_shape[0], c = target_shape[1], h = target_shape[2], w = target_shape[3];
    // Only a new header over the same data, so writing to the result changes the frame. OpenCV
    // raises an error if n and c do not account for the same number of values.
    if (frame.size[2] == h && frame.size[3] == w) return frame.reshape(0, std::vector<int>{n, c, h, w});
    // Bilinear resampling works on each channel alone, so the planes are resized one by one.
    cv::Mat resized(std::vector<int>{1, frame.size[1], h, w}, frame.type());
    for (int ch = 0; ch < frame.size[1]; ++ch) {
        cv::Mat target = plane(resized, 0, ch);
        // target already has the right size and type, so resize writes straight into resized
        // instead of allocating a new buffer.
        cv::resize(plane(frame, 0, ch), target, cv::Size(w, h));
    }
    return resized.reshape(0, std::vector<int>{n, c, h, w});
}

}  // namespace zv::eye
