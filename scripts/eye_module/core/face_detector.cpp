#include "scripts/eye_module/core/face_detector.h"

#include <algorithm>
#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/eye_module/utils/helper.h"

namespace zv::eye {

namespace {
constexpr const char* STAGE = "face detection";

bool finite(float v) { return std::isfinite(v); }

// 2^31: a float below it in magnitude converts to an int.
constexpr float kIntLimit = 2147483648.0f;

bool has_rows(const inference::Shape& shape) { return shape.size() == 4 && shape[3] == FaceResult::OUTPUT_SIZE; }

void rows_error(const std::string& output, const inference::Shape& shape) {
    throw RuntimeError({STAGE, " network: output \"", output, "\" has the shape ", inference::shape_text(shape),
                        ", not 1 x 1 x rows x 7"});
}
}  // namespace

FaceDetector::FaceDetector(std::unique_ptr<inference::CompiledNetwork> model_, double confidence_threshold,
                           double roi_scale_factor)
    : Module(std::move(model_)), confidence_threshold(confidence_threshold), roi_scale_factor(roi_scale_factor) {
    const auto& input = first_port(network().inputs(), STAGE, "input");
    const auto& output = first_port(network().outputs(), STAGE, "output");
    require_image_input(input, STAGE);
    if (!has_rows(output.shape)) rows_error(output.name, output.shape);
    input_blob = input.name;
    output_blob = output.name;
    input_shape = input.shape;
}

cv::Mat FaceDetector::preprocess(const cv::Mat& frame) const { return resize_input(frame, input_shape); }

bool FaceDetector::enqueue(const cv::Mat& input) { return Module::enqueue({{input_blob, input}}); }

void FaceDetector::start_async(const cv::Mat& frame) { enqueue(preprocess(frame)); }

std::vector<FaceResult> FaceDetector::get_roi_proposals(const cv::Mat& frame) {
    const auto& results = get_outputs();
    if (results.empty()) return {};
    auto it = results.front().find(output_blob);
    if (it == results.front().end()) throw KeyError({"'" + output_blob + "'"});
    cv::Mat detections = it->second;
    const inference::Shape shape(detections.size.p, detections.size.p + detections.dims);
    if (!has_rows(shape)) rows_error(output_blob, shape);
    if (detections.type() != CV_32F) detections.convertTo(detections, CV_32F);
    if (!detections.isContinuous()) detections = detections.clone();

    const int frame_width = frame.size[3], frame_height = frame.size[2];
    std::vector<FaceResult> rois;
    const float* rows = detections.ptr<float>(0, 0);
    for (int i = 0; i < detections.size[2]; ++i) {
        const float* row = rows + i * FaceResult::OUTPUT_SIZE;
        // A row with a value that is no number, or a label no int holds (its conversion would be
        // undefined), says nothing, whatever its confidence.
        if (!std::all_of(row, row + FaceResult::OUTPUT_SIZE, finite) || !(std::abs(row[1]) < kIntLimit)) continue;
        FaceResult roi(row);
        // The rows come by confidence: the first one below the threshold ends the walk.
        if (roi.confidence < confidence_threshold) break;
        roi.resize_roi(frame_width, frame_height);
        roi.rescale_roi(roi_scale_factor);
        // Fractions far beyond the frame overflow once in pixels.
        if (!finite(roi.position[0]) || !finite(roi.position[1]) || !finite(roi.size[0]) || !finite(roi.size[1]))
            continue;
        roi.clip(frame_width, frame_height);
        rois.push_back(roi);
    }
    return rois;
}

}  // namespace zv::eye
