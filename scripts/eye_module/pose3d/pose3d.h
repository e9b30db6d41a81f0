#pragma once
// The 3D pose front end the eye module uses: the 3D position of the first person's nose in a
// camera frame, in centimetres, with its axes ordered (-distance, along the columns, upwards).
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/eye_module/pose3d/modules/inference_engine_openvino.h"

namespace zv {

// The options of the 3D pose network; fixed, not settings.
struct pose_args {
    pose_args();
    std::string model;  // <data folder beside the program>/ml_models/eye/public/...
    std::string device = "CPU";
    int height_size = 256;
    float fx = -1;  // negative: derived from the first frame
};

class pose3d {
public:
    // Loads the network.
    explicit pose3d(const pose_args& args);

    // (-z, x, -y) of the nose of the first person found in an 8-bit BGR frame, as 32-bit
    // floats; empty when the frame is empty or nobody is found. ValueError, before any
    // inference, for a frame too narrow to leave one network column after scaling.
    std::vector<float> nose3d(const cv::Mat& frame);

    const int stride = 8;
    pose3d_modules::InferenceEngineOpenVINO net;
    int base_height;
    float fx;  // set from the first frame's width, then kept

private:
    cv::Mat _scaled;  // its buffer kept from frame to frame
};

// The front end the eye module holds.
std::unique_ptr<pose3d> onlyNose();

}  // namespace zv
