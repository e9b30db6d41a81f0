#include "scripts/eye_module/core/landmarks_detector.h"

#include "scripts/core/errors.h"
#include "scripts/eye_module/utils/helper.h"

namespace zv::eye {

namespace {
constexpr const char* STAGE = "facial landmark";
}

LandmarksDetector::LandmarksDetector(std::unique_ptr<inference::CompiledNetwork> model_) : Module(std::move(model_)) {
    const auto& input = first_port(network().inputs(), STAGE, "input");
    const auto& output = first_port(network().outputs(), STAGE, "output");
    require_image_input(input, STAGE);
    require_port(network().outputs(), output.name, 2 * POINTS_NUMBER, STAGE, "output");
    input_blob = input.name;
    output_blob = output.name;
    input_shape = input.shape;
}

std::vector<cv::Mat> LandmarksDetector::preprocess(const cv::Mat& frame, const std::vector<FaceResult>& rois) const {
    return face_inputs(frame, rois, input_shape);
}

bool LandmarksDetector::enqueue(const cv::Mat& input) { return Module::enqueue({{input_blob, input}}); }

void LandmarksDetector::start_async(const cv::Mat& frame, const std::vector<FaceResult>& rois) {
    for (const cv::Mat& input : preprocess(frame, rois)) enqueue(input);
}

std::vector<LandMarkResult> LandmarksDetector::get_landmarks() {
    std::vector<LandMarkResult> results;
    for (const auto& output : get_outputs()) {
        auto it = output.find(output_blob);
        if (it == output.end()) throw KeyError({"'" + output_blob + "'"});
        cv::Mat values;
        it->second.convertTo(values, CV_32F);  // a copy: the record keeps it
        results.emplace_back(values.reshape(1, static_cast<int>(values.total() / 2)));
    }
    return results;
}

}  // namespace zv::eye
