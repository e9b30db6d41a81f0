#pragma once
// The hand module's detector: the hand tracker on the frame, 16 named joints per hand plus the
// palm centre and the palm normal, written under the hand's handedness label.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/module.h"
#include "scripts/hand_module/hand_tracker.h"

namespace zv {

// Keeps each hand on its side from frame to frame. Now and then the tracker gives a hand the
// other side's label for a frame or two; a hand does not change sides, so a hand labelled with
// one side, found where the other side's hand was in the frame before (within a palm's length),
// when that side has no hand found there now, is the other side's hand.
class HandSides {
public:
    void keep(std::vector<HandResult>& hands);

private:
    // Each side's wrist in the frame before, and the palm's length (wrist to middle finger's base).
    struct Place {
        double x = 0, y = 0, palm = 0;
    };
    std::map<std::string, Place> _before;
};

class HandLandmarkDetector : public LandmarkDetector {
public:
    // Tracker point index -> landmark name, in the order the landmarks are written.
    using LandmarkNames = std::vector<std::pair<int, std::string>>;
    static const LandmarkNames& LANDMARK_NAMES();

    // Reads "modules/hand/min_detection_confidence", "modules/hand/min_tracking_confidence" and
    // "modules/hand/max_num_hands", in this order, and builds the tracker with them.
    HandLandmarkDetector();

    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    // Writes one hand's 18 landmarks under `bodypart_name`: the table's joints, then the palm
    // centre and the palm normal derived from them.
    static void write_hand(RawData& raw_data, const std::string& bodypart_name,
                           const std::array<HandLandmark, 21>& landmarks);
    static void _add_base_landmarks(RawData& raw_data, const std::string& bodypart_name,
                                    const std::array<HandLandmark, 21>& landmarks);
    static void _add_derived_landmarks(RawData& raw_data, const std::string& bodypart_name);
    static void _add_palm_center(RawData& raw_data, const std::string& bodypart_name);
    static void _add_palm_normal(RawData& raw_data, const std::string& bodypart_name);

    HandTracker& tracker() { return *hands; }

private:
    std::unique_ptr<HandTracker> hands;
    HandSides sides;
};

}  // namespace zv
