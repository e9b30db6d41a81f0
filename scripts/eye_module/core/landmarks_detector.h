#pragma once
// The facial-landmark stage: the landmark points of a face box, as fractions of its crop.
#include <string>
#include <vector>

#include "scripts/eye_module/core/face_box_stage.h"

namespace zv::eye {

class LandmarksDetector : public FaceBoxStage {
public:
    static constexpr int POINTS_NUMBER = 5;

    // Fails when the first input is no 3-channel image or the first output holds fewer values
    // than the five named points.
    explicit LandmarksDetector(std::unique_ptr<inference::CompiledNetwork> model);
    // One record per finished request, in request order.
    std::vector<LandMarkResult> get_landmarks();

    std::string output_blob;
};

}  // namespace zv::eye
