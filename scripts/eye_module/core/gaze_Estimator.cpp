/*
 * Runs a network with three named inputs and hands its outputs back as they are. start_async
 * shapes the head angles and both eye crops, enqueue pairs each with its input name, and
 * get_gaze_vector collects the results.
 */
#include "scripts/eye_module/core/gaze_Estimator.h"

#include <opencv2/imgproc.hpp>

namespace zv::eye {

namespace {

constexpr const char* STAGE = "gaze";
constexpr int EYE_SIZE = 60;

// 60 x 60 by area resampling, channels first, no batch axis.
cv::Mat eye_input(const cv::Mat& eye) {
    cv::Mat resized;
    cv::resize(eye, resized, cv::Size(EYE_SIZE, EYE_SIZE), 0, 0, cv::INTER_AREA);
    const cv::Mat batch = inference::planar(resized);
    // Drops the leading batch size and keeps the data: 1 x 3 x 60 x 60 becomes 3 x 60 x 60.
    return batch.reshape(0, std::vector<int>(batch.size.p + 1, batch.size.p + batch.dims));
}

}  // namespace

// Checks the same names that enqueue spells out, so a network that lacks one fails here and not at
// the first frame.
GazeEstimator::GazeEstimator(std::unique_ptr<inference::CompiledNetwork> model_) : Module(std::move(model_)) {
    require_port(network().inputs(), "left_eye_image", 0, STAGE, "input");
    require_port(network().inputs(), "right_eye_image", 0, STAGE, "input");
    require_port(network().inputs(), "head_pose_angles", 0, STAGE, "input");
    require_port(network().outputs(), "gaze_vector", 3, STAGE, "output");
}

// The right eye comes before the left; all three parameters have one type, so a swapped call would
// still compile.
bool GazeEstimator::enqueue(const cv::Mat& head_pose, const cv::Mat& right_eye, const cv::Mat& left_eye) {
    return Module::enqueue({{"left_eye_image", left_eye}, {"right_eye_image", right_eye}, {"head_pose_angles", head_pose}});
}

void GazeEstimator::start_async(const cv::Mat& headPosition, const cv::Mat& right_eye_image,
                                const cv::Mat& left_eye_image) {
    const cv::Mat head_pose = headPosition.reshape(1, 1);  // yaw, pitch, roll in a row
    enqueue(head_pose, eye_input(right_eye_image), eye_input(left_eye_image));
}

const std::vector<inference::Tensors>& GazeEstimator::get_gaze_vector() { return get_outputs(); }

}  // namespace zv::eye
