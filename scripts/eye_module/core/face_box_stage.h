#pragma once
// What the head-pose and landmark stages share: each face box's crop, resized to the network's
// first input, goes to a request of its own while one is free.
#include <string>
#include <vector>

#include "scripts/eye_module/core/result_objs.h"
#include "scripts/eye_module/utils/ie_module.h"

namespace zv::eye {

class FaceBoxStage : public Module {
public:
    // One input per face box with pixels inside the frame (`frame`: 1 x C x H x W); a box wholly
    // outside has nothing to resize and gives no input.
    std::vector<cv::Mat> preprocess(const cv::Mat& frame, const std::vector<FaceResult>& rois) const;
    bool enqueue(const cv::Mat& input);
    void start_async(const cv::Mat& frame, const std::vector<FaceResult>& rois);

    std::string input_blob;
    inference::Shape input_shape;

protected:
    // Fails, naming `stage`, when the network's first input is no 3-channel image.
    FaceBoxStage(std::unique_ptr<inference::CompiledNetwork> model, const char* stage);
};

}  // namespace zv::eye
