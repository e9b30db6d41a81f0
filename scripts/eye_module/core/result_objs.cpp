/*
 * Holds the arithmetic and lookups behind the stages' results. A face box is built from a row,
 * then goes through resize_roi, rescale_roi and clip in that order, each changing it in place; the
 * head and landmark records are filled once, in their constructors.
 */
#include "scripts/eye_module/core/result_objs.h"

#include <algorithm>

#include "scripts/core/errors.h"

namespace zv::eye {

// Until resize_roi runs, `size` holds the right and bottom fractions, not a width and height.
FaceResult::FaceResult(const float* output)
    : image_id(output[0]),
      label(static_cast<int>(output[1])),
      confidence(output[2]),
      position(output[3], output[4]),
      size(output[5], output[6]) {}

// In 32-bit floats throughout, as the detection row holds them.
void FaceResult::resize_roi(int frame_width, int frame_height) {
    // The corner is converted first because the size subtracts it in pixels: with a frame 200
    // wide, left 0.25 and right 0.75 give 50 and 150 - 50 = 100.
    position[0] = position[0] * static_cast<float>(frame_width);
    position[1] = position[1] * static_cast<float>(frame_height);
    size[0] = size[0] * static_cast<float>(frame_width) - position[0];
    size[1] = size[1] * static_cast<float>(frame_height) - position[1];
}

void FaceResult::rescale_roi(double roi_scale_factor) {
    const float grow = static_cast<float>(roi_scale_factor - 1.0);
    // Must use the old size, so it precedes the scaling. Corner 50, width 100 and factor 1.2 give
    // corner 50 - 100 * 0.5 * 0.2 = 40 and width 120; the centre stays at 100.
    position -= size * 0.5f * grow;
    size *= static_cast<float>(roi_scale_factor);
}

void FaceResult::clip(int width, int height) {
    const float bound[2] = {static_cast<float>(width), static_cast<float>(height)};
    for (int i = 0; i < 2; ++i) {
        // A corner at -10 moves to 0 while a width of 50 stays 50, so the box shifts instead of
        // being cut.
        position[i] = std::clamp(position[i], 0.0f, bound[i]);
        size[i] = std::clamp(size[i], 0.0f, bound[i]);
    }
}

namespace {
float first_value(const inference::Tensors& output, const char* name) {
    auto it = output.find(name);
    if (it == output.end()) throw KeyError({std::string("'") + name + "'"});
    if (it->second.total() == 0) throw IndexError({"head-pose output ", name, " is empty"});
    cv::Mat value;
    // Flattened to one row and converted, so the output's shape and number type don't matter; only
    // its first value is used.
    it->second.reshape(1, 1).convertTo(value, CV_32F);
    return value.at<float>(0);
}
}  // namespace

HeadResult::HeadResult(const inference::Tensors& output)
    : head_position_x(first_value(output, "angle_y_fc")),
      head_position_y(first_value(output, "angle_p_fc")),
      head_position_z(first_value(output, "angle_r_fc")) {}

LandMarkResult::LandMarkResult(cv::Mat points_) : points(std::move(points_)) {
    if (points.rows < 5) throw IndexError({"index 4 is out of bounds for axis 0 with size ", std::to_string(points.rows)});
    left_eye = (*this)[0];
    right_eye = (*this)[1];
    nose_tip = (*this)[2];
    left_lip_corner = (*this)[3];
    right_lip_corner = (*this)[4];
}

// `idx` must be a row of `points`: at() checks its range in debug builds only.
cv::Vec2f LandMarkResult::operator[](int idx) const { return {points.at<float>(idx, 0), points.at<float>(idx, 1)}; }

cv::Mat LandMarkResult::get_array() const {
    cv::Mat doubles;
    points.convertTo(doubles, CV_64F);
    return doubles;
}

}  // namespace zv::eye
