#pragma once
// The head-pose stage: yaw, pitch and roll of a face box.
#include "scripts/eye_module/core/face_box_stage.h"

namespace zv::eye {

class HeadPosEstimator : public FaceBoxStage {
public:
    // Fails when the first input is no 3-channel image or an angle output is missing.
    explicit HeadPosEstimator(std::unique_ptr<inference::CompiledNetwork> model);
    // The angles of the first request; RuntimeError when none was started.
    HeadResult get_head_position();
};

}  // namespace zv::eye
