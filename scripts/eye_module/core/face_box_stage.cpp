/*
 * Cuts each face box out of the frame, resizes the crop to the network's input and queues one
 * request per crop. The constructor settles the input's name and shape, which the later calls rely
 * on.
 */
#include "scripts/eye_module/core/face_box_stage.h"

#include "scripts/eye_module/utils/helper.h"

namespace zv::eye {

FaceBoxStage::FaceBoxStage(std::unique_ptr<inference::CompiledNetwork> model_, const char* stage)
    : Module(std::move(model_)) {
    const auto& input = first_port(network().inputs(), stage, "input");
    require_image_input(input, stage);
    input_blob = input.name;
    input_shape = input.shape;
}

std::vector<cv::Mat> FaceBoxStage::preprocess(const cv::Mat& frame, const std::vector<FaceResult>& rois) const {
    std::vector<cv::Mat> inputs;
    // A skipped crop leaves no gap: of three boxes with the second outside the frame, input 1
    // belongs to box 2.
    for (const cv::Mat& crop : cut_rois(frame, rois))
        if (crop.total() > 0) inputs.push_back(resize_input(crop, input_shape));
    return inputs;
}

bool FaceBoxStage::enqueue(const cv::Mat& input) { return Module::enqueue({{input_blob, input}}); }

void FaceBoxStage::start_async(const cv::Mat& frame, const std::vector<FaceResult>& rois) {
    for (const cv::Mat& input : preprocess(frame, rois)) enqueue(input);
}

}  // namespace zv::eye
