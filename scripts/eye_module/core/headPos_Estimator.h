#pragma once
// The head-pose stage: yaw, pitch and roll of a face box.
#include <string>
#include <vector>

#include "scripts/eye_module/core/result_objs.h"
#include "scripts/eye_module/utils/ie_module.h"

namespace zv::eye {

class HeadPosEstimator : public Module {
public:
    // Fails when the network's first input is no 3-channel image or an angle output is missing.
    explicit HeadPosEstimator(std::unique_ptr<inference::CompiledNetwork> model);

    // One input per face box with pixels inside the frame (`frame`: 1 x C x H x W).
    std::vector<cv::Mat> preprocess(const cv::Mat& frame, const std::vector<FaceResult>& rois) const;
    bool enqueue(const cv::Mat& input);
    // A request per box while one is free.
    void start_async(const cv::Mat& frame, const std::vector<FaceResult>& rois);
    // The angles of the first request; RuntimeError when none was started.
    HeadResult get_head_position();

    std::string input_blob;
    inference::Shape input_shape;
};

}  // namespace zv::eye
