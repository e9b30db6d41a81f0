#pragma once
// The gaze stage: a gaze direction from the two eye images and the head angles.
#include <vector>

#include "scripts/eye_module/utils/ie_module.h"

namespace zv::eye {

class GazeEstimator : public Module {
public:
    // Fails when one of the inputs "left_eye_image", "right_eye_image", "head_pose_angles" or
    // the output "gaze_vector" (3 values) is missing.
    explicit GazeEstimator(std::unique_ptr<inference::CompiledNetwork> model);

    bool enqueue(const cv::Mat& head_pose, const cv::Mat& right_eye, const cv::Mat& left_eye);
    // `headPosition`: yaw, pitch, roll (3 x 1); the eyes: non-empty rows x columns x channels
    // crops of the frame, brought to 3 x 60 x 60 by area resampling.
    void start_async(const cv::Mat& headPosition, const cv::Mat& right_eye_image, const cv::Mat& left_eye_image);
    // One output map per finished request; "gaze_vector" row 0 is the direction.
    const std::vector<inference::Tensors>& get_gaze_vector();
};

}  // namespace zv::eye
