#pragma once
// The face-detection stage: the whole frame in, the faces as enlarged pixel boxes bounded to the
// frame out, in the network's order up to the first row below the confidence threshold.
#include <string>
#include <vector>

#include "scripts/eye_module/core/result_objs.h"
#include "scripts/eye_module/utils/ie_module.h"

namespace zv::eye {

class FaceDetector : public Module {
public:
    // Fails when the network has no input, an input that is no 3-channel image, or a first
    // output whose rows are not 7 values wide.
    FaceDetector(std::unique_ptr<inference::CompiledNetwork> model, double confidence_threshold = 0.5,
                 double roi_scale_factor = 1.15);

    // `frame`: 1 x C x H x W.
    cv::Mat preprocess(const cv::Mat& frame) const;
    bool enqueue(const cv::Mat& input);
    void start_async(const cv::Mat& frame);
    // Waits for the request; the frame gives the pixel size. Empty when nothing was started.
    std::vector<FaceResult> get_roi_proposals(const cv::Mat& frame);

    std::string input_blob;
    std::string output_blob;
    inference::Shape input_shape;
    double confidence_threshold;
    double roi_scale_factor;
};

}  // namespace zv::eye
