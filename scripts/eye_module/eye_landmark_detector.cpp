/*
 * Turns one camera image into landmarks of the tracker "eye" by running the face, head-angle,
 * facial-point, gaze and 3D pose stages in turn. Face detection has to come first, because
 * `my_process` keeps the boxes that the head and landmark stages work on. The `_process_` methods
 * compute and the `_add_` methods store, while `get_raw_data` decides what is passed on. A frame
 * without a usable face ends early; bad angles or an empty eye image cost only the landmarks that
 * depend on them.
 */
#include "scripts/eye_module/eye_landmark_detector.h"

#include <opencv2/core.hpp>

#include "scripts/core/errors.h"
#include "scripts/eye_module/utils/helper.h"

namespace zv {

namespace {

constexpr const char* EYE = "eye";

Coords coords(const cv::Vec2f& v) { return {v[0], v[1]}; }

}  // namespace

// `my_arg` is declared before `my_process`, so the model paths are filled in by the time the
// networks are loaded from them. Swapping the two declarations would break this.
EyeLandmarkDetector::EyeLandmarkDetector()
    : my_process(std::make_unique<eye::ProcessOnFrame>(my_arg)), my_pose3d_obj(onlyNose()) {}

void EyeLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat& image) {
    // Flip code 1 mirrors left and right: in a 640-pixel row, column 10 moves to column 629.
    // Landmarks in pixels therefore refer to the unmirrored view.
    cv::flip(image, _frame, 1);  // the camera's own view, not the mirrored one
    const cv::Mat& frame = _frame;
    const auto detections = _check_face(frame);
    // A face box with no pixel inside the frame leaves nothing for the other stages to read.
    if (detections.empty() || eye::roi_bounds(detections.front(), frame.size()).empty()) return;
    _add_headbox_landmark(raw_data, detections);
    // Takes no box argument: it works on the faces that `_check_face` has just left in
    // `my_process`.
    const cv::Mat head_info = _process_head_pos(frame);
    // Angles that are no numbers are left out, and so is the gaze, which needs them.
    const bool angles = cv::checkRange(head_info);
    if (angles) _add_head_angle_landmark(raw_data, head_info);
    const auto landmarks = _process_face_landmark(frame);
    _add_face_landmark(raw_data, landmarks);
    if (angles) _add_gaze_landmark(raw_data, _process_eye_gaze(head_info, landmarks, detections, frame));
    // Runs on the whole frame and does not depend on the angles, so a nose can be stored even when
    // the gaze was left out.
    _add_pose3d(raw_data, _process_pose3d(frame));
}

std::vector<eye::FaceResult> EyeLandmarkDetector::_check_face(const cv::Mat& frame) {
    return my_process->face_detector_process(frame);
}

cv::Mat EyeLandmarkDetector::_process_head_pos(const cv::Mat& frame) {
    const eye::HeadResult head = my_process->head_position_estimator_process(frame);
    // Stored as floats because `_add_head_angle_landmark` walks the matrix with float iterators;
    // another element type would be misread there.
    return (cv::Mat_<float>(3, 1) << head.head_position_x, head.head_position_y, head.head_position_z);
}

std::vector<eye::LandMarkResult> EyeLandmarkDetector::_process_face_landmark(const cv::Mat& frame) {
    return my_process->face_landmark_detector_process(frame);
}

std::optional<std::vector<inference::Tensors>> EyeLandmarkDetector::_process_eye_gaze(
    const cv::Mat& head_info, const std::vector<eye::LandMarkResult>& landmarks,
    const std::vector<eye::FaceResult>& roi, const cv::Mat& image) {
    // Guards the `front()` below. `roi` must not be empty either, which `get_raw_data` ensures by
    // returning early without a face.
    if (landmarks.empty()) return std::nullopt;
    const auto [left_eye, right_eye] = my_mouse_controller.landmarkPostProcessing(landmarks.front(), roi, image);
    // An eye box outside the frame (or of side 0) leaves nothing to resize: no gaze this frame.
    if (left_eye.empty() || right_eye.empty()) return std::nullopt;
    // Mind the order: the crops arrive as left, right, but the gaze stage takes the right eye
    // first.
    return my_process->gaze_estimation_process(head_info, right_eye, left_eye);
}

std::vector<float> EyeLandmarkDetector::_process_pose3d(const cv::Mat& frame) { return my_pose3d_obj->nose3d(frame); }

// Stores two corners in frame pixels: a box at (100, 80) of size (50, 60) gives (100, 80) and
// (150, 140).
void EyeLandmarkDetector::_add_headbox_landmark(RawData& raw_data, const std::vector<eye::FaceResult>& detections) {
    if (detections.empty()) return;
    const eye::FaceResult& roi = detections.front();
    raw_data.add_landmark(EYE, "headBox_tl", coords(roi.position));
    raw_data.add_landmark(EYE, "headBox_br", coords(roi.position + roi.size));
}

void EyeLandmarkDetector::_add_head_angle_landmark(RawData& raw_data, const cv::Mat& head_info) {
    raw_data.add_landmark(EYE, "headPos", Coords(head_info.begin<float>(), head_info.end<float>()));
}

// Unlike the head box, these points are stored as the landmark stage gives them, as fractions of
// the face crop and not as frame pixels.
void EyeLandmarkDetector::_add_face_landmark(RawData& raw_data, const std::vector<eye::LandMarkResult>& landmarks) {
    if (landmarks.empty()) return;
    const eye::LandMarkResult& points = landmarks.front();
    raw_data.add_landmark(EYE, "left_eye_OpenVino", coords(points.left_eye));
    raw_data.add_landmark(EYE, "right_eye_OpenVino", coords(points.right_eye));
    raw_data.add_landmark(EYE, "nose_tip_OpenVino", coords(points.nose_tip));
    raw_data.add_landmark(EYE, "left_lip_corner_OpenVino", coords(points.left_lip_corner));
    raw_data.add_landmark(EYE, "right_lip_corner_OpenVino", coords(points.right_lip_corner));
}

// Without a gaze the landmark is simply absent, which `EyePosition` reads as "gaze" being false. A
// stage that ran but delivered no "gaze_vector" is an error instead.
void EyeLandmarkDetector::_add_gaze_landmark(RawData& raw_data,
                                             const std::optional<std::vector<inference::Tensors>>& gaze_vector) {
    if (!gaze_vector) return;
    if (gaze_vector->empty()) throw RuntimeError({"the gaze stage finished no request"});
    const auto& outputs = gaze_vector->front();
    auto it = outputs.find("gaze_vector");
    if (it == outputs.end()) throw KeyError({"'gaze_vector'"});
    cv::Mat values;
    // Converting to double makes the `double` pointer below valid whatever element type the
    // network delivers; the count check then covers the three values read through it.
    it->second.convertTo(values, CV_64F);
    if (values.total() < 3) throw RuntimeError({"the gaze output holds fewer than 3 values"});
    // Row 0 of the output: the direction's three components.
    const double* row = values.ptr<double>();
    raw_data.add_landmark(EYE, "eye_gaze", Coords(row, row + 3));
}

// Adds the landmark even when the vector is empty, so its presence alone does not mean that a nose
// was found.
void EyeLandmarkDetector::_add_pose3d(RawData& raw_data, const std::vector<float>& pose3d) {
    raw_data.add_landmark(EYE, "nose3D", Coords(pose3d.begin(), pose3d.end()));
}

}  // namespace zv
