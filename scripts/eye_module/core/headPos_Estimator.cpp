#include "scripts/eye_module/core/headPos_Estimator.h"

#include "scripts/core/errors.h"
#include "scripts/eye_module/utils/helper.h"

namespace zv::eye {

namespace {
constexpr const char* STAGE = "head-pose";
}

HeadPosEstimator::HeadPosEstimator(std::unique_ptr<inference::CompiledNetwork> model_) : Module(std::move(model_)) {
    const auto& input = first_port(network().inputs(), STAGE, "input");
    require_image_input(input, STAGE);
    for (const char* angle : {"angle_y_fc", "angle_p_fc", "angle_r_fc"})
        require_port(network().outputs(), angle, 1, STAGE, "output");
    input_blob = input.name;
    input_shape = input.shape;
}

std::vector<cv::Mat> HeadPosEstimator::preprocess(const cv::Mat& frame, const std::vector<FaceResult>& rois) const {
    return face_inputs(frame, rois, input_shape);
}

bool HeadPosEstimator::enqueue(const cv::Mat& input) { return Module::enqueue({{input_blob, input}}); }

void HeadPosEstimator::start_async(const cv::Mat& frame, const std::vector<FaceResult>& rois) {
    for (const cv::Mat& input : preprocess(frame, rois)) enqueue(input);
}

HeadResult HeadPosEstimator::get_head_position() {
    const auto& results = get_outputs();
    if (results.empty()) throw RuntimeError({"no head-pose request was started"});
    return HeadResult(results.front());
}

}  // namespace zv::eye
