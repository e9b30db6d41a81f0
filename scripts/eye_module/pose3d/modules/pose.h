#pragma once
// Identity tracking of people across frames: each pose of a frame takes the identity (and the
// translation filters) of the most similar pose of the previous frame, or a new identity.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/eye_module/pose3d/modules/one_euro_filter.h"

namespace zv::pose3d_modules {

class Pose {
public:
    static constexpr int num_kpts = 18;
    // Per-keypoint spreads and (2 x spread)^2, as 32-bit floats.
    static const std::array<float, num_kpts> sigmas;
    static const std::array<float, num_kpts> vars;
    // The last identity handed out, shared by every pose of the process; it only grows.
    static int last_id;

    using Keypoints = std::array<cv::Point, num_kpts>;
    using TranslationFilter = std::array<OneEuroFilter, 3>;

    // Keypoints in whole pixels, (-1, -1) where missing; at least one must be found.
    Pose(const Keypoints& keypoints, double confidence);

    // None hands out a new identity.
    void update_id(std::optional<int> id = std::nullopt);
    // Smooths a translation through this person's filters.
    std::array<double, 3> filter(const std::array<double, 3>& translation);

    Keypoints keypoints;
    double confidence;
    cv::Rect bbox;  // bounding rectangle of the found keypoints
    std::optional<int> id;
    // Shared with the matched pose of the previous frame, so smoothing carries on.
    std::shared_ptr<TranslationFilter> translation_filter;
};

// The number of keypoints found in both poses whose similarity exceeds `threshold`.
int get_similarity(const Pose& a, const Pose& b, double threshold = 0.5);

// Gives every current pose an identity: the best match among the previous poses with at least
// `threshold` similar keypoints, taken in descending confidence, or a new one.
void propagate_ids(std::vector<Pose>& previous_poses, std::vector<Pose>& current_poses, int threshold = 3);

}  // namespace zv::pose3d_modules
