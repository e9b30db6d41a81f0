#include "scripts/eye_module/core/landmarks_detector.h"

#include "scripts/core/errors.h"

namespace zv::eye {

namespace {
constexpr const char* STAGE = "facial landmark";
}

LandmarksDetector::LandmarksDetector(std::unique_ptr<inference::CompiledNetwork> model_)
    : FaceBoxStage(std::move(model_), STAGE) {
    const auto& output = first_port(network().outputs(), STAGE, "output");
    require_port(network().outputs(), output.name, 2 * POINTS_NUMBER, STAGE, "output");
    output_blob = output.name;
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
