/*
 * Reads the angles of a face box from the network's three outputs, whose names are checked at
 * construction because HeadResult looks them up later.
 */
#include "scripts/eye_module/core/headPos_Estimator.h"

#include "scripts/core/errors.h"

namespace zv::eye {

namespace {
constexpr const char* STAGE = "head-pose";
}

HeadPosEstimator::HeadPosEstimator(std::unique_ptr<inference::CompiledNetwork> model_)
    : FaceBoxStage(std::move(model_), STAGE) {
    for (const char* angle : {"angle_y_fc", "angle_p_fc", "angle_r_fc"})
        require_port(network().outputs(), angle, 1, STAGE, "output");
}

HeadResult HeadPosEstimator::get_head_position() {
    const auto& results = get_outputs();
    if (results.empty()) throw RuntimeError({"no head-pose request was started"});
    // Only the first request counts, even when start_async queued several faces.
    return HeadResult(results.front());
}

}  // namespace zv::eye
