#pragma once
// What the eye stages find: a face box (from one detection row, turned into frame pixels,
// enlarged about its centre and bounded to the frame), the head-pose angles of a face and the
// facial landmark points of a face.
#include <opencv2/core.hpp>

#include "scripts/eye_module/utils/inference_runtime.h"

namespace zv::eye {

class FaceResult {
public:
    static constexpr int OUTPUT_SIZE = 7;

    // One detection row: image id, label, confidence, then left, top, right, bottom as
    // fractions of the image.
    explicit FaceResult(const float* output);

    // Corner fractions -> top-left corner and (width, height) in pixels.
    void resize_roi(int frame_width, int frame_height);
    // Scales the pixel box about its centre.
    void rescale_roi(double roi_scale_factor = 1.0);
    // Bounds the corner and the size to the frame, each on its own: the far corner may still
    // lie past the right or bottom edge.
    void clip(int width, int height);

    float image_id;
    int label;
    float confidence;
    cv::Vec2f position;
    cv::Vec2f size;
};

// The angles of one face, in degrees, from the outputs of one head-pose request.
struct HeadResult {
    explicit HeadResult(const inference::Tensors& output);
    float head_position_x;  // yaw ("angle_y_fc")
    float head_position_y;  // pitch ("angle_p_fc")
    float head_position_z;  // roll ("angle_r_fc")
};

// The landmark points of one face as fractions of its crop; the first five are named.
class LandMarkResult {
public:
    // N x 2 32-bit floats, N at least 5 (IndexError otherwise); kept, not copied.
    explicit LandMarkResult(cv::Mat points);
    cv::Vec2f operator[](int idx) const;
    // The points as doubles.
    cv::Mat get_array() const;

    cv::Mat points;
    cv::Vec2f left_eye;
    cv::Vec2f right_eye;
    cv::Vec2f nose_tip;
    cv::Vec2f left_lip_corner;
    cv::Vec2f right_lip_corner;
};

}  // namespace zv::eye
