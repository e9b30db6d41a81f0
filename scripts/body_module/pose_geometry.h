#pragma once
// Rotated regions of interest and the image warps that feed the pose networks.
#include <opencv2/core.hpp>

namespace zv::pose {

// A rotated rectangle in normalised frame coordinates: centre and size as fractions of the frame's
// width and height, rotation in radians (positive turns the crop clockwise on screen).
struct RoiRect {
    double cx = 0, cy = 0, w = 0, h = 0, rotation = 0;
};

// Wraps an angle into [-pi, pi).
double normalize_radians(double angle);

// Rotation that makes the direction from -> to (pixels, y down) a crop's "up".
double rotation_towards(cv::Point2d from, cv::Point2d to);

// The square region (in pixels) centred on `centre` whose "up" points towards `toward`, with side
// 2 * |toward - centre| times `scale`. Both points are in pixels.
RoiRect rect_from_centre_and_point(cv::Point2d centre, cv::Point2d toward, cv::Size frame,
                                   double scale);

// Padding of a letterboxed image, as fractions of the padded square on each side.
struct Letterbox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// Pads the frame to a square (equal black borders on the short axis) and resamples it to
// size x size, corner to corner.
Letterbox letterbox_image(const cv::Mat& image, int size, cv::Mat& out);

// Resamples the rotated region to size x size, corner to corner, replicating the frame's edge
// where the region leaves the frame.
cv::Mat crop_roi(const cv::Mat& image, const RoiRect& roi, int size);

// Writes an 8-bit 3-channel image as float RGB values v * (hi - lo) / 255 + lo; `swap_rb` reads
// a BGR image.
void image_to_tensor(const cv::Mat& image, float lo, float hi, bool swap_rb, float* dst);

}  // namespace zv::pose
