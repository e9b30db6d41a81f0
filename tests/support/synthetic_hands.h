#pragma once
// Hands made to order for the whole pipeline: a pose per frame becomes the 21 tracker points of a
// hand with the palm towards the camera, and a stand-in for the hand tracker hands them to the
// real steps of the hand detector after it (`HandSides`, `HandLandmarkDetector::write_hand`), so
// the real hand module, positions, gestures, events and handlers see them as they would see the
// tracker's.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/module.h"
#include "scripts/hand_module/hand_tracker.h"

namespace zv::test {

// A finger far from the thumb, in pinch-ratio units.
constexpr double kOpenFinger = 0.3;

// One hand in one frame. The pinch ratios are what the hand position measures: the fingertip's
// distance to the thumb tip over the palm perimeter.
struct HandPose {
    double x = 0.5, y = 0.55;  // the palm centre, fractions of the frame
    double palm = 0.2;         // palm height (wrist to middle-finger base), fractions of the frame
    double index = kOpenFinger, middle = kOpenFinger, ring = kOpenFinger, pinky = kOpenFinger;
    // Above 0: the index tip lies this far (pinch-ratio units) beside the middle tip, a little
    // towards the thumb, whatever `index` says (the index alongside a pinching middle finger).
    double index_beside_middle = 0;
};

// The 21 tracker points of the hand labelled "Left" or "Right" in `pose`.
std::array<HandLandmark, 21> hand_points(const std::string& label, const HandPose& pose);

// A hand's course through a run, frame by frame: a pose, or out of sight.
class HandTrack {
public:
    // The next frame shows the hand in `pose`.
    HandTrack& at(const HandPose& pose);
    // The next `frames` frames keep the last pose (out of sight if it was).
    HandTrack& hold(int frames);
    // The next `frames` frames move evenly from the last pose to `pose`, which the last reaches.
    HandTrack& to(int frames, const HandPose& pose);
    // The next `frames` frames show no hand; the last pose stays the start of a later `to`.
    HandTrack& lose(int frames);

    int frames() const { return static_cast<int>(frames_.size()); }
    // The pose of frame `i` (0 first); none when the hand is out of sight or the track has ended.
    std::optional<HandPose> frame(int i) const;
    const HandPose& last() const { return last_; }

private:
    std::vector<std::optional<HandPose>> frames_;
    HandPose last_;
};

// While alive, the hand module is the real one but for its detector, which reports the hands
// `show` was last given. Needs the packages loaded (the real kind is put back at the end).
class SyntheticHands {
public:
    SyntheticHands();
    ~SyntheticHands();
    SyntheticHands(const SyntheticHands&) = delete;
    SyntheticHands& operator=(const SyntheticHands&) = delete;

    // The hands of the next frame: label ("Left", "Right") and points.
    void show(std::vector<std::pair<std::string, std::array<HandLandmark, 21>>> hands);

private:
    ModuleKind kind_;
};

}  // namespace zv::test
