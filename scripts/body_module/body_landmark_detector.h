#pragma once
// Body detector of the body module: the pose tracker's 33 points (while an ankle is visible
// enough) and the five extremity points, in frame pixels, under the body part "body". Each is
// (x, y, z, visibility): pixels, the tracker's depth, and how likely the point is in view and
// not hidden (0..1), so that a limb the tracker only guesses can be told from one it sees.
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/body_module/pose_tracker.h"
#include "scripts/core/module.h"

namespace zv {

// The pose points in the tracker's order (index = row). Sides are the tracker's: on the
// mirrored frame its "left_*" points are the user's right.
inline constexpr std::array<std::string_view, 33> kPoseLandmarkNames{
    "nose",           "left_eye_inner",  "left_eye",        "left_eye_outer", "right_eye_inner",
    "right_eye",      "right_eye_outer", "left_ear",        "right_ear",      "mouth_left",
    "mouth_right",    "left_shoulder",   "right_shoulder",  "left_elbow",     "right_elbow",
    "left_wrist",     "right_wrist",     "left_pinky",      "right_pinky",    "left_index",
    "right_index",    "left_thumb",      "right_thumb",     "left_hip",       "right_hip",
    "left_knee",      "right_knee",      "left_ankle",      "right_ankle",    "left_heel",
    "right_heel",     "left_foot_index", "right_foot_index"};

struct ExtremityLandmark {
    std::string_view name;
    int index;  // pose point
};

// Named after the user's own side, so each takes the tracker's point of the opposite side.
inline constexpr std::array<ExtremityLandmark, 5> kExtremityLandmarks{{{"nose_extremity", 0},
                                                                        {"left_wrist_extremity", 16},
                                                                        {"right_wrist_extremity", 15},
                                                                        {"left_ankle_extremity", 28},
                                                                        {"right_ankle_extremity", 27}}};

// Row of a pose point name; -1 for a name that is not one.
int pose_landmark_index(std::string_view name);
// True for the 33 pose points and the five extremity points.
bool is_body_landmark_name(std::string_view name);

// The pose tracker as the body module and the trigger calibration run it.
PoseTrackerOptions body_tracker_options();

// What the detector runs on a frame: the 33 points of the most prominent person or nothing.
// The real one is the pose tracker; tests give chosen points and visibilities.
class BodyPoseSource {
public:
    virtual ~BodyPoseSource() = default;
    // `bgr`: the frame as the pipeline holds it; it is not changed.
    virtual std::optional<std::vector<PoseLandmark>> process(const cv::Mat& bgr) = 0;
    // Forgets the body it follows: the next frame looks for one anew.
    virtual void reset() {}
};

// Where a body is in a frame: the middle of its shoulders and hips, and its torso's length
// (shoulders' middle to hips' middle), in pixels.
struct BodyPlace {
    cv::Point2d middle;
    double torso = 0;
};
BodyPlace body_place(const std::vector<PoseLandmark>& points, const cv::Size& frame);

class BodyLandmarkDetector : public LandmarkDetector {
public:
    // The pose tracker (full model, both confidences 0.6, smoothing on); reads
    // "modules/body/ankle_visibility_threshold".
    BodyLandmarkDetector();
    // The same with another pose source.
    explicit BodyLandmarkDetector(std::unique_ptr<BodyPoseSource> pose);
    ~BodyLandmarkDetector() override;

    // Writes the body of the person followed only. A body further from where that person was
    // last written than a body can move meanwhile (half a torso, and four torsos a second) is
    // someone else, a passer-by the pose source took up: nothing is written (the body tracker
    // holds the person, then loses them), and the pose source looks anew. Once the tracker says
    // the person is gone, whoever the pose source finds is taken up.
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    double ankle_visibility_threshold() const { return _ankle_visibility_threshold; }

private:
    bool _is_followed(const BodyPlace& place, double now) const;

    std::unique_ptr<BodyPoseSource> _pose;
    double _ankle_visibility_threshold = 0;
    // Where the person followed was last written, and when (on `monotonic_seconds`).
    std::optional<BodyPlace> _followed;
    double _followed_at = 0;
};

}  // namespace zv
