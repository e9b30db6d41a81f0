/*
 * Links the people of one camera frame to those of the frame before. A new pose starts with its
 * own bounding box and fresh filters; propagate_ids then scores pairs of poses with
 * get_similarity, and a match hands over the id and the filter object. The filters carry state
 * from call to call, so a translation belongs in filter only after propagate_ids has run; before
 * that it would go into filters that a match replaces.
 */
#include "scripts/eye_module/pose3d/modules/pose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <opencv2/imgproc.hpp>

namespace zv::pose3d_modules {

namespace {

constexpr std::array<float, Pose::num_kpts> SIGMA_TABLE = {.79f, .26f, .79f, .72f, .62f, 1.07f, .87f, .89f, .79f,
                                                           .72f, .62f, 1.07f, .87f, .89f, .25f, .25f, .35f, .35f};

std::array<float, Pose::num_kpts> make_sigmas() {
    std::array<float, Pose::num_kpts> s;
    for (int k = 0; k < Pose::num_kpts; ++k) s[k] = SIGMA_TABLE[k] / 10.0f;
    return s;
}

std::array<float, Pose::num_kpts> make_vars() {
    std::array<float, Pose::num_kpts> v;
    for (int k = 0; k < Pose::num_kpts; ++k) {
        const float twice = Pose::sigmas[k] * 2.0f;
        // For keypoint 1 the table gives 0.26, so sigma is 0.026, twice that is 0.052 and the
        // stored value is about 0.0027.
        v[k] = twice * twice;
    }
    return v;
}

// Only x is tested, so a point with x = -1 counts as missing whatever its y is.
bool found(const cv::Point& p) { return p.x != -1; }

}  // namespace

const std::array<float, Pose::num_kpts> Pose::sigmas = make_sigmas();
// Must stay below sigmas: objects in one source file are initialised from top to bottom, and
// make_vars would otherwise read zeros.
const std::array<float, Pose::num_kpts> Pose::vars = make_vars();
int Pose::last_id = -1;

Pose::Pose(const Keypoints& keypoints, double confidence)
    : keypoints(keypoints), confidence(confidence), translation_filter(std::make_shared<TranslationFilter>()) {
    std::vector<cv::Point> found_keypoints;
    for (const auto& p : keypoints)
        if (found(p)) found_keypoints.push_back(p);
    // The rectangle includes its last pixel, so even a single found keypoint has an area of 1, not
    // 0.
    bbox = cv::boundingRect(found_keypoints);
    for (auto& f : *translation_filter) f = OneEuroFilter(80, 1, 0.01);
}

void Pose::update_id(std::optional<int> new_id) {
    id = new_id;
    // The counter starts at -1 and is raised before use, so the first identity is 0.
    if (!id) id = ++last_id;
}

std::array<double, 3> Pose::filter(const std::array<double, 3>& translation) {
    std::array<double, 3> out;
    for (int c = 0; c < 3; ++c) out[c] = (*translation_filter)[c](translation[c]);
    return out;
}

int get_similarity(const Pose& a, const Pose& b, double threshold) {
    int count = 0;
    for (int k = 0; k < Pose::num_kpts; ++k) {
        if (!found(a.keypoints[k]) || !found(b.keypoints[k])) continue;
        const cv::Point d = a.keypoints[k] - b.keypoints[k];
        const double distance = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y;
        const double area = std::max(a.bbox.area(), b.bbox.area());
        const double eps = std::numeric_limits<double>::epsilon();
        // The tolerated offset grows with the larger box. With an area of 10000 and keypoint 1,
        // the divisor is about 54: 6 pixels apart gives exp(-36/54) = 0.51, which passes the
        // default threshold, while 7 pixels gives 0.40.
        const double similarity = std::exp(-distance / (2 * (area + eps) * static_cast<double>(Pose::vars[k])));
        if (similarity > threshold) ++count;
    }
    return count;
}

void propagate_ids(std::vector<Pose>& previous_poses, std::vector<Pose>& current_poses, int threshold) {
    std::vector<size_t> order(current_poses.size());
    std::iota(order.begin(), order.end(), 0);
    // Confident poses choose first; equal confidences keep their input order because the sort is
    // stable.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t i, size_t j) { return current_poses[i].confidence > current_poses[j].confidence; });
    std::vector<bool> available(previous_poses.size(), true);
    for (size_t index : order) {
        Pose& current = current_poses[index];
        int best_count = 0;
        std::optional<size_t> best;
        for (size_t p = 0; p < previous_poses.size(); ++p) {
            if (!available[p]) continue;
            const int count = get_similarity(current, previous_poses[p]);
            // Strictly greater, so a tie goes to the earlier previous pose and a pose with no
            // similar keypoint is never chosen.
            if (count > best_count) {
                best_count = count;
                best = p;
            }
        }
        std::optional<int> best_id;
        if (best && best_count >= threshold) {
            // A previous pose can be matched once, so two current poses cannot inherit the same
            // person.
            available[*best] = false;
            best_id = previous_poses[*best].id;
        }
        current.update_id(best_id);
        // Copies the pointer, not the filters: both poses now advance the same smoothing state.
        if (best_id) current.translation_filter = previous_poses[*best].translation_filter;
    }
}

}  // namespace zv::pose3d_modules
