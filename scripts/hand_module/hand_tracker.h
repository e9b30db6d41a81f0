#pragma once
// Hand landmark tracking on video frames: a palm detector finds hands, a landmark model reads 21
// points and the handedness from a rotated crop around each hand, and each hand's landmarks give
// the crop of the next frame, so the palm detector only runs while fewer than `max_num_hands`
// hands are tracked. While at least one is, the detector searches every other frame on a thread
// of its own beside the landmark model, and the palms it finds join the next frame.
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/body_module/pose_detector.h"

namespace zv {

struct HandLandmark {
    // x, y: fractions of the frame's width and height, origin top left, not clamped.
    // z: depth relative to the wrist, negative towards the camera, in units of the frame width.
    double x = 0, y = 0, z = 0;
};

struct HandResult {
    // "Left" or "Right" for a mirrored (selfie) frame, so the user's own hand; `index` is 0 for
    // "Left" and 1 for "Right"; `score` is the probability of that label (always >= 0.5).
    std::string label;
    double score = 0;
    int index = 0;
    std::array<HandLandmark, 21> landmarks{};
};

struct HandTrackerOptions {
    int max_num_hands = 2;
    double min_detection_confidence = 0.5;
    double min_tracking_confidence = 0.5;
    // Threads per model; 0 takes zv::tflite::default_num_threads().
    int num_threads = 0;
    // Folder with palm_detection_full.tflite and hand_landmark_full.tflite; empty means
    // <data folder>/ml_models/hand, or the default data folder's when that one has none.
    std::filesystem::path model_folder;
};

// A hand's crop: the same rotated rectangle the pose tracker uses.
using HandRect = pose::RoiRect;

// A palm detection in fractions of the frame, letterbox removed; 7 keypoints.
using PalmDetection = pose::Detection;

// What the last processed frame did, for diagnostics and tests.
struct HandFrameTrace {
    bool palm_detector_ran = false;      // on this frame, here or in the background
    // The palms that joined this frame, after suppression, at most max_num_hands: found on this
    // frame when no hand was tracked, else on the previous frame (by the background search).
    std::vector<PalmDetection> palms;
    std::vector<HandRect> rects;         // crops the landmark model ran on, in order
    std::vector<float> presence;         // per crop
    std::vector<float> handedness;       // per crop: probability of "Left"
};

class HandTracker {
public:
    // Loads both models; zv::FileNotFoundError / zv::RuntimeError when they are missing or bad.
    explicit HandTracker(const HandTrackerOptions& options = {});
    ~HandTracker();
    HandTracker(const HandTracker&) = delete;
    HandTracker& operator=(const HandTracker&) = delete;

    // `rgb`: one video frame, 8-bit RGB. Returns one entry per hand found, in tracking order;
    // empty when there is none. zv::ValueError for an image that is not 8-bit 3-channel.
    std::vector<HandResult> process(const cv::Mat& rgb);
    // Forgets the tracked hands: the next frame starts with the palm detector.
    void reset();

    const HandFrameTrace& last_trace() const;
    const HandTrackerOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Building blocks, exposed for tests.
namespace hand {

// The 2016 anchor centres of the 192 x 192 palm detector, as fractions (x, y).
const std::vector<pose::Anchor>& palm_anchors();

// Decodes the palm detector's raw output (Identity [2016 x 18], Identity_1 [2016] logits) into
// detections in the letterboxed square, keeping scores >= min_score.
std::vector<PalmDetection> decode_palms(const float* boxes, const float* logits, float min_score);

// Score-weighted suppression of overlapping palms (IoU > 0.3), highest score first.
std::vector<PalmDetection> suppress_palms(std::vector<PalmDetection> palms);

// Crop for a palm detection (fractions of a frame of the given size).
HandRect palm_to_rect(const PalmDetection& palm, cv::Size frame);

// Crop for the next frame from a hand's 21 landmarks.
HandRect landmarks_to_rect(const std::array<HandLandmark, 21>& landmarks, cv::Size frame);

// Label, score and index for the landmark model's handedness output r.
void classify_handedness(float r, HandResult& result);

// True when the landmark model's presence keeps the hand.
inline bool hand_present(float presence, double min_tracking_confidence) {
    return presence > min_tracking_confidence;
}

// Intersection over union of the axis-aligned, unrotated rectangles.
double rect_iou(const HandRect& a, const HandRect& b);

}  // namespace hand
}  // namespace zv
