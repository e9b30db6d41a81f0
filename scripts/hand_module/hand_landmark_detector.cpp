/*
 * Finds hands in a camera image and writes their named landmarks into the raw data, one body part
 * per hand label. Each frame is converted, tracked, corrected by `HandSides` and then written,
 * first the tracker's points and then the points computed from them. The correction compares a
 * hand with the places of the previous frame, so frames must arrive in order.
 */
#include "scripts/hand_module/hand_landmark_detector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {
// Turns a missing landmark into a KeyError instead of a null dereference; the derived landmarks
// rely on it.
const Coords& stored(const RawData& raw_data, const std::string& bodypart_name, const std::string& name) {
    const Coords* c = raw_data.get_landmark(bodypart_name, name);
    if (!c) throw KeyError("'" + name + "'");
    return *c;
}

Coords cross(const Coords& a, const Coords& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Coords minus(const Coords& a, const Coords& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
}  // namespace

// Maps 16 of the tracker's 21 point indices to names; points 1, 6, 10, 14 and 18 are not stored.
// The palm computations need "wrist", "index_base", "middle_base" and "pinky_base" to stay listed.
const HandLandmarkDetector::LandmarkNames& HandLandmarkDetector::LANDMARK_NAMES() {
    static const LandmarkNames names{
        {4, "thumb_tip"},     {8, "index_tip"},     {12, "middle_tip"},    {16, "ring_tip"},
        {20, "pinky_tip"},    {2, "thumb_base"},    {5, "index_base"},     {9, "middle_base"},
        {13, "ring_base"},    {17, "pinky_base"},   {0, "wrist"},          {3, "thumb_upperj"},
        {7, "index_upperj"},  {11, "middle_upperj"}, {15, "ring_upperj"},  {19, "pinky_upperj"},
    };
    return names;
}

HandLandmarkDetector::HandLandmarkDetector() {
    // Read when the module is built, with its models.
    const Settings settings = Settings::reading();
    HandTrackerOptions options;
    options.min_detection_confidence = settings.number("modules/hand/min_detection_confidence");
    options.min_tracking_confidence = settings.number("modules/hand/min_tracking_confidence");
    options.max_num_hands = static_cast<int>(settings.whole("modules/hand/max_num_hands"));
    hands = std::make_unique<HandTracker>(options);
}

void HandLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat& image) {
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
    std::vector<HandResult> results = hands->process(rgb);
    // Must come before writing, because the label becomes the body part's name.
    sides.keep(results);
    for (const HandResult& hand : results) write_hand(raw_data, hand.label, hand.landmarks);
}

// Undoes a sudden swap of a hand's label. Suppose "Left" was at (0.30, 0.50) with palm 0.20, and
// the only hand now is labelled "Right" at (0.33, 0.54). It moved 0.05, within the palm length,
// and no "Right" was known nearby, so it becomes "Left" again with index 0.
void HandSides::keep(std::vector<HandResult>& hands) {
    auto place = [](const HandResult& hand) {
        const HandLandmark& wrist = hand.landmarks[0];
        const HandLandmark& middle_base = hand.landmarks[9];
        return Place{wrist.x, wrist.y, std::hypot(middle_base.x - wrist.x, middle_base.y - wrist.y)};
    };
    // The reach is the palm length of the earlier place, so the allowed movement scales with the
    // hand's size in the image.
    auto near = [](const Place& a, const Place& b) { return std::hypot(a.x - b.x, a.y - b.y) <= b.palm; };
    auto other = [](const std::string& side) { return side == "Left" ? std::string("Right") : std::string("Left"); };
    for (HandResult& hand : hands) {
        const Place now = place(hand);
        const auto own = _before.find(hand.label);
        const auto theirs = _before.find(other(hand.label));
        if (theirs == _before.end() || !near(now, theirs->second)) continue;
        // A hand that also lies near its own label's last place keeps that label, as when both
        // hands are close together.
        if (own != _before.end() && near(now, own->second)) continue;
        // The other side counts as taken when a different hand carries its label or lies near its
        // last place; relabelling then could give two hands one name.
        const bool theirs_found = std::any_of(hands.begin(), hands.end(), [&](const HandResult& h) {
            return &h != &hand && (h.label == theirs->first || near(place(h), theirs->second));
        });
        if (theirs_found) continue;
        hand.label = theirs->first;
        hand.index = hand.label == "Left" ? 0 : 1;
    }
    // Rebuilt from this frame alone, after the loop has finished with its iterators. A side
    // missing for one frame is forgotten, so no correction reaches back further.
    _before.clear();
    for (const HandResult& hand : hands) _before[hand.label] = place(hand);
}

void HandLandmarkDetector::write_hand(RawData& raw_data, const std::string& bodypart_name,
                                      const std::array<HandLandmark, 21>& landmarks) {
    _add_base_landmarks(raw_data, bodypart_name, landmarks);
    _add_derived_landmarks(raw_data, bodypart_name);
}

void HandLandmarkDetector::_add_base_landmarks(RawData& raw_data, const std::string& bodypart_name,
                                               const std::array<HandLandmark, 21>& landmarks) {
    for (const auto& [index, name] : LANDMARK_NAMES()) {
        const HandLandmark& p = landmarks.at(static_cast<size_t>(index));
        raw_data.add_landmark(bodypart_name, name, Coords{p.x, p.y, p.z});
    }
}

// The centre must be stored first, since the normal is computed from it.
void HandLandmarkDetector::_add_derived_landmarks(RawData& raw_data, const std::string& bodypart_name) {
    _add_palm_center(raw_data, bodypart_name);
    _add_palm_normal(raw_data, bodypart_name);
}

void HandLandmarkDetector::_add_palm_center(RawData& raw_data, const std::string& bodypart_name) {
    const Coords& middle_base = stored(raw_data, bodypart_name, "middle_base");
    const Coords& wrist = stored(raw_data, bodypart_name, "wrist");
    Coords center(3);
    for (size_t i = 0; i < 3; ++i) center[i] = (middle_base[i] + wrist[i]) / 2.0;
    raw_data.add_landmark(bodypart_name, "palm_center", std::move(center));
}

void HandLandmarkDetector::_add_palm_normal(RawData& raw_data, const std::string& bodypart_name) {
    const Coords& c = stored(raw_data, bodypart_name, "palm_center");
    const Coords index = minus(stored(raw_data, bodypart_name, "index_base"), c);
    const Coords pinky = minus(stored(raw_data, bodypart_name, "pinky_base"), c);
    // Reversed operands for the right hand give both hands the same sign of depth for a palm
    // turned the same way.
    const Coords n = bodypart_name == "Left" ? cross(index, pinky) : cross(pinky, index);
    // Stored as a point, the centre plus the normal, so a reader must subtract "palm_center" to
    // get the direction. The vector is not scaled to unit length. For a left hand with offsets
    // index (1, 0, 0) and pinky (0, 1, 0) it is (0, 0, 1); a right hand with index (-1, 0, 0)
    // gives the same.
    raw_data.add_landmark(bodypart_name, "palm_normal", Coords{c[0] + n[0], c[1] + n[1], c[2] + n[2]});
}

}  // namespace zv
