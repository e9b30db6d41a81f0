#pragma once
// The facial-landmark stage: the landmark points of a face box, as fractions of its crop.
#include <string>
#include <vector>

#include "scripts/eye_module/core/result_objs.h"
#include "scripts/eye_module/utils/ie_module.h"

namespace zv::eye {

class LandmarksDetector : public Module {
public:
    static constexpr int POINTS_NUMBER = 5;

    // Fails when the first input is no 3-channel image or the first output holds fewer values
    // than the five named points.
    explicit LandmarksDetector(std::unique_ptr<inference::CompiledNetwork> model);

    std::vector<cv::Mat> preprocess(const cv::Mat& frame, const std::vector<FaceResult>& rois) const;
    bool enqueue(const cv::Mat& input);
    void start_async(const cv::Mat& frame, const std::vector<FaceResult>& rois);
    // One record per finished request, in request order.
    std::vector<LandMarkResult> get_landmarks();

    std::string input_blob;
    std::string output_blob;
    inference::Shape input_shape;
};

}  // namespace zv::eye
