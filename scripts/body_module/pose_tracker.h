#pragma once
// Tracks one body through a video: a detector finds it, a landmark model follows it from frame to
// frame in a region derived from the previous frame, and the landmarks are smoothed over time.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace zv {

struct PoseLandmark {
    float x = 0, y = 0;  // fractions of the frame's width and height (not clamped)
    float z = 0;         // depth relative to the hips, negative towards the camera, in units of width
    float visibility = 0;  // likelihood of being in view and not occluded, 0..1
};

enum class ColorOrder { RGB, BGR };

struct PoseTrackerOptions {
    double min_detection_confidence = 0.5;
    double min_tracking_confidence = 0.5;
    bool smooth_landmarks = true;
    int num_threads = 0;                 // 0: the model runner's default
    // Holds pose_detection.tflite and pose_landmark_full.tflite; empty: ml_models/body in the
    // data folder.
    std::filesystem::path model_folder;
};

// What the last processed frame did, for overlays and checks. Pixels of that frame.
struct PoseFrameInfo {
    bool detector_ran = false;
    std::optional<float> detection_score;  // best detection, when the detector found one
    std::array<cv::Point2f, 4> detection_keypoints{};
    bool has_roi = false;  // region given to the landmark model
    cv::Point2f roi_centre;
    float roi_side = 0, roi_degrees = 0;
    std::optional<float> presence;  // landmark model's pose presence
};

class PoseTracker {
public:
    // Loads both models; throws what the model runner throws for missing or unusable files.
    explicit PoseTracker(PoseTrackerOptions options);
    ~PoseTracker();
    PoseTracker(const PoseTracker&) = delete;
    PoseTracker& operator=(const PoseTracker&) = delete;

    // One video frame (8-bit, 3 channels). The 33 body landmarks, or nothing when no body is
    // found. Frames are taken as 1/30 s apart for the smoothing.
    std::optional<std::vector<PoseLandmark>> process(const cv::Mat& image,
                                                     ColorOrder order = ColorOrder::RGB);
    // Forgets the tracked body: the next frame runs the detector and restarts the smoothing.
    void reset();
    const PoseFrameInfo& last_frame() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
