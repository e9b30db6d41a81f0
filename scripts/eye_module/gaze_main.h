#pragma once
// The four eye stages tied together: their fixed options, loading them once, one operation per
// stage on a camera image, and cutting the two eye images out of the frame around the landmarks.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/eye_module/core/face_detector.h"
#include "scripts/eye_module/core/gaze_Estimator.h"
#include "scripts/eye_module/core/headPos_Estimator.h"
#include "scripts/eye_module/core/landmarks_detector.h"

namespace zv::eye {

// The options of the four stages; fixed, not settings.
struct GazeArgs {
    GazeArgs();
    // <data folder beside the program>/ml_models/eye/intel/<name>/FP32/<name>.xml
    static std::string model_path(const std::string& name);

    std::string mode_face_detection;
    std::string d_fd = "CPU";
    double t_fd = 0.4;
    std::string model_head_position;
    std::string d_hp = "CPU";
    std::string model_landmark_regressor;
    std::string d_lm = "CPU";
    std::string model_gaze;
    std::string d_gm = "CPU";
    double exp_r_fd = 1.15;
};

class ProcessOnFrame {
public:
    static constexpr int QUEUE_SIZE = 1;

    // Loads the four networks, then builds and deploys their stages.
    explicit ProcessOnFrame(const GazeArgs& args);

    // The first QUEUE_SIZE faces of the image (a warning when there are more), kept in `rois`.
    std::vector<FaceResult> face_detector_process(const cv::Mat& frame);
    // Of the kept faces, on the image of the last face detection.
    HeadResult head_position_estimator_process(const cv::Mat& frame);
    std::vector<LandMarkResult> face_landmark_detector_process(const cv::Mat& frame);
    // `headPositon`: yaw, pitch, roll (3 x 1); the eyes as `MouseController` cuts them.
    const std::vector<inference::Tensors>& gaze_estimation_process(const cv::Mat& headPositon, const cv::Mat& right_eye,
                                                                   const cv::Mat& left_eye);

    FaceDetector face_detector;
    HeadPosEstimator head_estimator;
    LandmarksDetector landmarks_detector;
    GazeEstimator gaze_estimator;
    std::vector<FaceResult> rois;

private:
    struct Networks;
    explicit ProcessOnFrame(Networks networks, const GazeArgs& args);
    // The camera image as 1 x C x H x W: converted afresh for each face detection, and taken
    // again by the head-pose and landmark stages when given the same image.
    const cv::Mat& planar_of(const cv::Mat& frame, bool fresh = false);

    cv::Mat _planar;
    cv::Mat _planar_source;  // the image `_planar` was made from
};

class MouseController {
public:
    // A square [x, y, width, height] of `scale` times the points' distance about their middle;
    // it may reach past the image.
    static std::array<int, 4> createEyeBoundingBox(cv::Point2d point1, cv::Point2d point2, double scale = 1.8);
    // (the eye around landmark points 2 and 3, the eye around points 0 and 1), cut out of
    // `org_frame` (rows x columns x channels) and clipped to it, so possibly empty. The points
    // are fractions of the first face's crop.
    static std::pair<cv::Mat, cv::Mat> landmarkPostProcessing(const LandMarkResult& landmarks,
                                                              const std::vector<FaceResult>& roi,
                                                              const cv::Mat& org_frame);
};

}  // namespace zv::eye
