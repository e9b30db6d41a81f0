/*
 * Turns 68 face points into a dictionary of ratios, computed once in the constructor. Each _add_
 * method reads the points and stores its result under its own key; the eyebrow measure also reads
 * the jaw width stored before it. Without points nothing is computed and the dictionary stays
 * empty.
 */
#include "scripts/head_module/head_biometrics.h"

#include <cmath>

#include "scripts/head_module/imutils.h"

namespace zv {

namespace {
double dist(const cv::Point2d& a, const cv::Point2d& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

HeadBiometrics::HeadBiometrics(const std::optional<Points>& points) : _points(points) {
    if (_points) _calculate_biometrics();
}

// Sum of the two lid gaps over twice the corner distance, so the image scale cancels out: gaps of
// 9 and 9 with corners 30 apart give 18 / 60 = 0.3.
double HeadBiometrics::_eye_aspect_ratio(std::span<const cv::Point2d, 6> eye) {
    const double a = dist(eye[1], eye[5]);
    const double b = dist(eye[2], eye[4]);
    const double c = dist(eye[0], eye[3]);
    return (a + b) / (2.0 * c);
}

// Indices count from the span's first point, not from the 68-point list. Three gaps are summed but
// the width is only doubled, so gaps of 10 at width 40 give 30 / 80 = 0.375, not the mean gap over
// the width.
double HeadBiometrics::_mouth_aspect_ratio(std::span<const cv::Point2d, 20> mouth) {
    const double a = dist(mouth[13], mouth[19]);
    const double b = dist(mouth[14], mouth[18]);
    const double c = dist(mouth[15], mouth[17]);
    const double d = dist(mouth[12], mouth[16]);
    return (a + b + c) / (2.0 * d);
}

void HeadBiometrics::_add_jaw_mouth_width_ratio() {
    const double jaw_width = std::abs(p(3).x - p(15).x);
    const double mouth_width = std::abs(p(49).x - p(55).x);
    // The detector's pixels are integers, and so is their difference.
    const bool integral = std::isfinite(jaw_width) && jaw_width == std::floor(jaw_width) &&
                          p(3).x == std::floor(p(3).x) && p(15).x == std::floor(p(15).x);
    // Stored as an integer only when both coordinates are whole: 100 and 240 give the integer 140,
    // while 100.5 and 240.5 give 140 as a float. The finite check comes first because casting NaN
    // or infinity to an integer is undefined.
    _biometrics.as_dict().set("jaw_width", integral ? Value(static_cast<long long>(jaw_width)) : Value(jaw_width));
    _biometrics.as_dict().set("mouth_width_ratio", mouth_width / jaw_width);
}

void HeadBiometrics::_add_left_and_right_eye_brow_distance() {
    double d1 = (dist(p(20), p(38)) + dist(p(21), p(39))) / 2.0;
    double d2 = (dist(p(25), p(45)) + dist(p(24), p(44))) / 2.0;
    const double jaw_width = _biometrics["jaw_width"].as_float();
    d1 = d1 / jaw_width;
    d2 = d2 / jaw_width;
    _biometrics.as_dict().set("distance_bw_eye_and_eyebrows", (d1 + d2) / 2.0);
}

void HeadBiometrics::_add_mar() {
    const auto [start, end] = imutils::facial_landmark_range("mouth");
    (void)end;
    // The span does no bounds check, so the range's start must leave 20 points before the end of
    // the array.
    const std::span<const cv::Point2d, 20> mouth(_points->data() + start, 20);
    _biometrics.as_dict().set("mar", _mouth_aspect_ratio(mouth));
}

void HeadBiometrics::_add_ear() {
    const int left = imutils::facial_landmark_range("left_eye").first;
    const int right = imutils::facial_landmark_range("right_eye").first;
    const double left_ear = _eye_aspect_ratio(std::span<const cv::Point2d, 6>(_points->data() + left, 6));
    const double right_ear = _eye_aspect_ratio(std::span<const cv::Point2d, 6>(_points->data() + right, 6));
    _biometrics.as_dict().set("ear", (left_ear + right_ear) / 2.0);
}

void HeadBiometrics::_add_head_turn_ratio() {
    const double distance_right = dist(p(33), p(13));
    const double distance_left = dist(p(33), p(3));
    // Equal distances give 1; 60 on the left against 40 on the right gives 1.5.
    _biometrics.as_dict().set("head_turn_ratio", distance_left / distance_right);
}

void HeadBiometrics::_calculate_biometrics() {
    // Must run before the eyebrow measure, which divides by the stored jaw_width.
    _add_jaw_mouth_width_ratio();
    _add_left_and_right_eye_brow_distance();
    _add_mar();
    _add_ear();
    _add_head_turn_ratio();
}

}  // namespace zv
