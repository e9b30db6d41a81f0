/*
 * Turns the pose found in a frame into named pixel landmarks, and keeps to one person while doing
 * so. get_raw_data asks the pose source for a body and compares its place with the last one
 * accepted. It then either writes the landmarks and remembers the new place, or drops the body and
 * resets the source.
 */
#include "scripts/body_module/body_landmark_detector.h"

#include <algorithm>
#include <cmath>

#include "scripts/core/clock.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

// How far the middle of a person's body moves between two frames, in torso lengths: up to half
// one (a jump, a lunge, the tracker's jitter), and four a second (a run) for the time between.
constexpr double kReach = 0.5;
constexpr double kSpeed = 4.0;

class TrackerPoseSource : public BodyPoseSource {
public:
    TrackerPoseSource() : tracker_(body_tracker_options()) {}
    std::optional<std::vector<PoseLandmark>> process(const cv::Mat& bgr) override {
        return tracker_.process(bgr, ColorOrder::BGR);
    }
    void reset() override { tracker_.reset(); }

private:
    PoseTracker tracker_;
};

// Scales x and y to pixels; depth and visibility pass through unscaled.
Coords pixels(const PoseLandmark& l, const cv::Mat& image) {
    return {static_cast<double>(l.x) * image.cols, static_cast<double>(l.y) * image.rows, static_cast<double>(l.z),
            static_cast<double>(l.visibility)};
}

}  // namespace

int pose_landmark_index(std::string_view name) {
    auto it = std::find(kPoseLandmarkNames.begin(), kPoseLandmarkNames.end(), name);
    return it == kPoseLandmarkNames.end() ? -1 : static_cast<int>(it - kPoseLandmarkNames.begin());
}

bool is_body_landmark_name(std::string_view name) {
    return pose_landmark_index(name) >= 0 ||
           std::any_of(kExtremityLandmarks.begin(), kExtremityLandmarks.end(),
                       [name](const ExtremityLandmark& e) { return e.name == name; });
}

BodyLandmarkDetector::BodyLandmarkDetector() : BodyLandmarkDetector(std::make_unique<TrackerPoseSource>()) {}

BodyLandmarkDetector::BodyLandmarkDetector(std::unique_ptr<BodyPoseSource> pose)
    : _pose(std::move(pose)),
      _ankle_visibility_threshold(Settings::reading().get("modules/body/ankle_visibility_threshold").as_float()) {}

BodyLandmarkDetector::~BodyLandmarkDetector() = default;

// Needs the full set of points, as it finds rows by name. A shoulders' middle at y 200 and a hips'
// middle at y 320, on the same x, give a middle at y 260 and a torso of 120.
BodyPlace body_place(const std::vector<PoseLandmark>& points, const cv::Size& frame) {
    auto at = [&](const char* name) {
        const PoseLandmark& p = points[static_cast<size_t>(pose_landmark_index(name))];
        return cv::Point2d(p.x * frame.width, p.y * frame.height);
    };
    const cv::Point2d shoulders = (at("left_shoulder") + at("right_shoulder")) / 2;
    const cv::Point2d hips = (at("left_hip") + at("right_hip")) / 2;
    return {(shoulders + hips) / 2, cv::norm(shoulders - hips)};
}

bool BodyLandmarkDetector::_is_followed(const BodyPlace& place, double now) const {
    if (!_followed || _may_take_up("body")) return true;
    // The allowed distance grows with the time since the last accepted body: a torso of 120 pixels
    // after 0.1 s gives 120 * (0.5 + 0.4) = 108 pixels. A negative time counts as 0.
    const double reach = _followed->torso * (kReach + kSpeed * std::max(0.0, now - _followed_at));
    return cv::norm(place.middle - _followed->middle) <= reach;
}

void BodyLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat& image) {
    const std::optional<std::vector<PoseLandmark>> landmarks = _pose->process(image);
    if (!landmarks) return;
    const std::vector<PoseLandmark>& points = *landmarks;
    const BodyPlace place = body_place(points, image.size());
    const double now = monotonic_seconds();
    if (!_is_followed(place, now)) {
        // The remembered place and time stay as they were, so the reach keeps growing until a body
        // fits or a new one may be taken up.
        _pose->reset();
        return;
    }
    _followed = place;
    _followed_at = now;
    static const int left_ankle = pose_landmark_index("left_ankle");
    static const int right_ankle = pose_landmark_index("right_ankle");
    // One visible ankle is enough for the whole set; with both at or below the threshold only the
    // extremities are written.
    if (points[left_ankle].visibility > _ankle_visibility_threshold ||
        points[right_ankle].visibility > _ankle_visibility_threshold) {
        for (size_t i = 0; i < kPoseLandmarkNames.size(); ++i)
            raw_data.add_landmark("body", std::string(kPoseLandmarkNames[i]), pixels(points[i], image));
    }
    for (const ExtremityLandmark& e : kExtremityLandmarks)
        raw_data.add_landmark("body", std::string(e.name), pixels(points[e.index], image));
}

PoseTrackerOptions body_tracker_options() {
    PoseTrackerOptions o;
    o.min_detection_confidence = 0.6;
    o.min_tracking_confidence = 0.6;
    o.smooth_landmarks = true;
    return o;
}

}  // namespace zv
