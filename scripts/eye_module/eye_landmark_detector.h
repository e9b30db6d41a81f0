#pragma once
// The eye module's detector: per frame, the first face's box, head angles, five facial points,
// gaze vector and the 3D nose of the first person, as landmarks of the tracker "eye".
#include <memory>
#include <optional>
#include <vector>

#include "scripts/core/module.h"
#include "scripts/eye_module/gaze_main.h"
#include "scripts/eye_module/pose3d/pose3d.h"

namespace zv {

class EyeLandmarkDetector : public LandmarkDetector {
public:
    // Loads the four eye networks and the 3D pose network; fails with the runtime's error, or
    // naming the network whose ports do not fit its stage.
    EyeLandmarkDetector();

    // Works on `image` flipped back to the camera's own view; `image` is not changed. Writes
    // nothing for a frame without a face (or whose first face has no pixel in the frame), and
    // no "eye_gaze" when an eye image comes out empty.
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    std::vector<eye::FaceResult> _check_face(const cv::Mat& frame);
    // yaw, pitch, roll as 3 x 1 floats.
    cv::Mat _process_head_pos(const cv::Mat& frame);
    std::vector<eye::LandMarkResult> _process_face_landmark(const cv::Mat& frame);
    // None without landmarks or with an empty eye image.
    std::optional<std::vector<inference::Tensors>> _process_eye_gaze(const cv::Mat& head_info,
                                                                     const std::vector<eye::LandMarkResult>& landmarks,
                                                                     const std::vector<eye::FaceResult>& roi,
                                                                     const cv::Mat& image);
    std::vector<float> _process_pose3d(const cv::Mat& frame);

    static void _add_headbox_landmark(RawData& raw_data, const std::vector<eye::FaceResult>& detections);
    static void _add_head_angle_landmark(RawData& raw_data, const cv::Mat& head_info);
    static void _add_face_landmark(RawData& raw_data, const std::vector<eye::LandMarkResult>& landmarks);
    static void _add_gaze_landmark(RawData& raw_data, const std::optional<std::vector<inference::Tensors>>& gaze_vector);
    static void _add_pose3d(RawData& raw_data, const std::vector<float>& pose3d);

    eye::GazeArgs my_arg;
    std::unique_ptr<eye::ProcessOnFrame> my_process;
    eye::MouseController my_mouse_controller;
    std::unique_ptr<pose3d> my_pose3d_obj;

private:
    cv::Mat _frame;  // the unmirrored frame, its buffer kept from frame to frame
};

}  // namespace zv
