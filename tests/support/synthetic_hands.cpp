/*
 * Builds the 21 landmarks of a hand from a pose and feeds them to the hand module in place of a
 * tracker's output. `hand_points` lays the hand out in palm heights and then maps it into the
 * frame, while `HandTrack` records a pose or an absence per frame. `SyntheticHands` registers a
 * "hand" kind whose detector reads a process-wide list, which `show` replaces as a whole. Call
 * `show` before the frame that is to see the hands; they stay until the next call.
 */
#include "tests/support/synthetic_hands.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "scripts/hand_module/hand_landmark_detector.h"
#include "scripts/hand_module/hand_module.h"

namespace zv::test {

namespace {

// A point of the hand in palm heights: u across the palm towards the little finger, v up
// from the wrist.
struct Local {
    double u = 0, v = 0;
    Local operator+(Local o) const { return {u + o.u, v + o.v}; }
    Local operator-(Local o) const { return {u - o.u, v - o.v}; }
    Local operator*(double k) const { return {u * k, v * k}; }
    double length() const { return std::hypot(u, v); }
    // Needs a non-zero length, since it divides by it.
    Local unit() const { return *this * (1 / length()); }
};

constexpr Local kWrist{0, 0}, kThumbCmc{-0.3, 0.2}, kThumbBase{-0.45, 0.4};
// The thumb tip stays where the fingers meet it; each fingertip lies on its own line from there,
// as far as its pinch ratio says.
constexpr Local kThumbTip{-0.55, 1.3};
// Index to little finger. The middle base lies exactly 1 above the wrist, which makes the unit of
// these coordinates one palm height.
constexpr Local kBases[4] = {{-0.38, 0.92}, {0, 1.0}, {0.3, 0.95}, {0.52, 0.82}};
// These give only the direction of each finger from the thumb tip; the distance comes from the
// pinch ratio.
constexpr Local kOpenTips[4] = {{-0.45, 1.85}, {0, 1.95}, {0.35, 1.85}, {0.62, 1.6}};
constexpr Local kPalmCentre{0, 0.5};

// The triangle of wrist, index base and little-finger base: 0.995 + 0.971 + 0.906, about 2.87 palm
// heights. An open finger's ratio of 0.3 thus puts its tip about 0.86 palm heights from the thumb
// tip.
double palm_perimeter() {
    return (kBases[0] - kWrist).length() + (kBases[3] - kWrist).length() + (kBases[3] - kBases[0]).length();
}

// Guards `shown()`, so that `show` and the detector may run on different threads.
std::mutex& shown_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::pair<std::string, std::array<HandLandmark, 21>>>& shown() {
    static std::vector<std::pair<std::string, std::array<HandLandmark, 21>>> hands;
    return hands;
}

// The hand detector's own steps after its tracker: the sides kept, the hands written.
class SyntheticDetector : public LandmarkDetector {
public:
    void get_raw_data(RawData& raw_data, const cv::Mat&) override {
        std::vector<HandResult> hands;
        {
            // The lock covers only the copying; the steps below work on the detector's own list.
            std::lock_guard<std::mutex> lock(shown_mutex());
            for (const auto& [label, points] : shown()) hands.push_back({label, 1.0, label == "Left" ? 0 : 1, points});
        }
        // Must come before the writing, which uses the labels and hands that are left after it.
        sides_.keep(hands);
        for (const HandResult& hand : hands) HandLandmarkDetector::write_hand(raw_data, hand.label, hand.landmarks);
    }

private:
    // Lives as long as the detector, so it carries over from frame to frame.
    HandSides sides_;
};

}  // namespace

std::array<HandLandmark, 21> hand_points(const std::string& label, const HandPose& pose) {
    const double perimeter = palm_perimeter();
    const double ratios[4] = {pose.index, pose.middle, pose.ring, pose.pinky};
    Local tips[4];
    for (int f = 0; f < 4; ++f) tips[f] = kThumbTip + (kOpenTips[f] - kThumbTip).unit() * (ratios[f] * perimeter);
    if (pose.index_beside_middle > 0) {
        // Beside the middle tip, on the index's side, turned 30 degrees towards the thumb.
        const Local along = (kOpenTips[1] - kThumbTip).unit();
        // A quarter turn from `along`, to the side of negative u, where the index is. Both are
        // unit vectors, so `beside` has length 1 and the distance below is exact.
        const Local across{-along.v, along.u};
        const Local beside = across * std::cos(M_PI / 6) + along * -std::sin(M_PI / 6);
        tips[0] = tips[1] + beside * (pose.index_beside_middle * perimeter);
    }

    std::array<Local, 21> p;
    p[0] = kWrist;
    p[1] = kThumbCmc;
    p[2] = kThumbBase;
    p[3] = kThumbBase + (kThumbTip - kThumbBase) * 0.6;
    p[4] = kThumbTip;
    for (int f = 0; f < 4; ++f) {
        const Local base = kBases[f];
        p[5 + 4 * f] = base;
        // The two middle joints lie on the straight line from base to tip, so a closing finger
        // shortens rather than bends.
        p[6 + 4 * f] = base + (tips[f] - base) * 0.45;
        p[7 + 4 * f] = base + (tips[f] - base) * 0.8;
        p[8 + 4 * f] = tips[f];
    }
    // The frame is mirrored: the right hand's thumb is on the left of the picture.
    const double across = label == "Left" ? -1.0 : 1.0;
    std::array<HandLandmark, 21> points;
    for (size_t i = 0; i < p.size(); ++i) {
        const Local d = p[i] - kPalmCentre;
        // v points up but the picture's y points down, hence the minus. With y 0.55 and palm 0.2,
        // the wrist (0.5 below the centre) lands at 0.65.
        points[i] = {pose.x + across * d.u * pose.palm, pose.y - d.v * pose.palm, 0.0};
    }
    return points;
}

HandTrack& HandTrack::at(const HandPose& pose) {
    last_ = pose;
    frames_.emplace_back(pose);
    return *this;
}

HandTrack& HandTrack::hold(int frames) {
    // Taken as a copy, because `push_back` may move the vector's contents. With no frames yet, the
    // hand counts as out of sight.
    const std::optional<HandPose> pose = frames_.empty() ? std::nullopt : frames_.back();
    for (int i = 0; i < frames; ++i) frames_.push_back(pose);
    return *this;
}

HandTrack& HandTrack::to(int frames, const HandPose& pose) {
    const HandPose from = last_;
    auto mix = [](double a, double b, double t) { return a + (b - a) * t; };
    // Starts at 1 so that the old pose isn't repeated: x from 0.2 to 0.8 in 3 frames gives 0.4,
    // 0.6, 0.8. With 0 frames nothing is added, but `pose` still becomes the last one.
    for (int k = 1; k <= frames; ++k) {
        const double t = static_cast<double>(k) / frames;
        HandPose p;
        p.x = mix(from.x, pose.x, t);
        p.y = mix(from.y, pose.y, t);
        p.palm = mix(from.palm, pose.palm, t);
        p.index = mix(from.index, pose.index, t);
        p.middle = mix(from.middle, pose.middle, t);
        p.ring = mix(from.ring, pose.ring, t);
        p.pinky = mix(from.pinky, pose.pinky, t);
        p.index_beside_middle = mix(from.index_beside_middle, pose.index_beside_middle, t);
        frames_.emplace_back(p);
    }
    last_ = pose;
    return *this;
}

HandTrack& HandTrack::lose(int frames) {
    for (int i = 0; i < frames; ++i) frames_.emplace_back(std::nullopt);
    return *this;
}

std::optional<HandPose> HandTrack::frame(int i) const {
    if (i < 0 || i >= frames()) return std::nullopt;
    return frames_[static_cast<size_t>(i)];
}

// Starts from a copy of the real kind and changes just its detector and module class. The list is
// emptied too, as it outlives any one object.
SyntheticHands::SyntheticHands() : kind_(HandModule::kind()) {
    kind_.landmark_detector_class = [] { return std::make_unique<SyntheticDetector>(); };
    kind_.module_class = nullptr;  // the base module over this kind
    register_module_kind("hand", kind_);
    show({});
}

SyntheticHands::~SyntheticHands() {
    register_module_kind("hand", HandModule::kind());
    show({});
}

void SyntheticHands::show(std::vector<std::pair<std::string, std::array<HandLandmark, 21>>> hands) {
    std::lock_guard<std::mutex> lock(shown_mutex());
    shown() = std::move(hands);
}

}  // namespace zv::test
