/*
 * Turns the network's first output into landmark records, one row per point. The constructor fixes
 * the output's name and checks its declared size; get_landmarks checks the values that really
 * arrive.
 */
#include "scripts/eye_module/core/landmarks_detector.h"

#include "scripts/core/errors.h"

namespace zv::eye {

namespace {
constexpr const char* STAGE = "facial landmark";

// The points are (x, y) pairs.
void require_pairs(const std::string& output, size_t values) {
    if (values % 2)
        throw RuntimeError({STAGE, " network: output \"", output, "\" holds ", std::to_string(values),
                            " values, not (x, y) pairs"});
}
}  // namespace

LandmarksDetector::LandmarksDetector(std::unique_ptr<inference::CompiledNetwork> model_)
    : FaceBoxStage(std::move(model_), STAGE) {
    const auto& output = first_port(network().outputs(), STAGE, "output");
    require_port(network().outputs(), output.name, 2 * POINTS_NUMBER, STAGE, "output");
    // The line above asks for at least 10 values, this one for an even count: 11 would pass the
    // first and fail here.
    require_pairs(output.name, inference::element_count(output.shape));
    output_blob = output.name;
}

// A face whose points are not all finite is left out, so a record's index can be lower than that
// of its request.
std::vector<LandMarkResult> LandmarksDetector::get_landmarks() {
    std::vector<LandMarkResult> results;
    for (const auto& output : get_outputs()) {
        auto it = output.find(output_blob);
        if (it == output.end()) throw KeyError({"'" + output_blob + "'"});
        require_pairs(output_blob, it->second.total());
        cv::Mat values;
        it->second.convertTo(values, CV_32F);  // a copy: the record keeps it
        // Points that are no numbers locate nothing: no landmarks for that face.
        if (!cv::checkRange(values)) continue;
        // One row per point, x and y as columns: 10 values become 5 x 2. With fewer than five rows
        // the record's constructor throws.
        results.emplace_back(values.reshape(1, static_cast<int>(values.total() / 2)));
    }
    return results;
}

}  // namespace zv::eye
