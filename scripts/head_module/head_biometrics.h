#pragma once
// Facial measures of one frame's 68 face points: jaw width, relative mouth width, relative
// eye-to-eyebrow distance, mouth and eye aspect ratios and the head-turn ratio.
#include <array>
#include <optional>
#include <span>

#include <opencv2/core.hpp>

#include "scripts/tools/value.h"

namespace zv {

class HeadBiometrics {
public:
    using Points = std::array<cv::Point2d, 68>;

    // No points (no face): the measures stay empty.
    explicit HeadBiometrics(const std::optional<Points>& points);

    static double _eye_aspect_ratio(std::span<const cv::Point2d, 6> eye);
    static double _mouth_aspect_ratio(std::span<const cv::Point2d, 20> mouth);

    // Measure name -> number, in a fixed key order; empty without points.
    const Value& get_biometrics() const { return _biometrics; }

private:
    void _add_jaw_mouth_width_ratio();
    void _add_left_and_right_eye_brow_distance();
    void _add_ear();
    void _add_mar();
    void _add_head_turn_ratio();
    void _calculate_biometrics();

    const cv::Point2d& p(int i) const { return (*_points)[static_cast<size_t>(i)]; }

    std::optional<Points> _points;
    Value _biometrics = Value::dict();
};

}  // namespace zv
