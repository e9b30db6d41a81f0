/*
 * Lifts the extractor's 2D poses to 3D people in camera space. get_root_relative_poses reorders
 * the keypoints and reads coordinates from the features map, still relative to the body;
 * parse_poses then finds each person's translation, converts the 2D row to frame pixels and adds
 * the translation to the 3D row. In video mode the translations pass through each tracked pose's
 * filter first. Rows of the 2D, 3D and translation lists with the same index belong to the same
 * person throughout.
 */
#include "scripts/eye_module/pose3d/modules/parse_poses.h"

#include <cmath>

#include "scripts/eye_module/pose3d/modules/legacy_pose_extractor.h"

namespace zv::pose3d_modules {

// Keypoint 2 is no target here, so its 2D slot stays -1; its 3D reading comes from the neck cell
// alone, as it is in no limb group either.
const std::array<int, 18> map_id_to_panoptic = {1, 0, 9, 10, 11, 3, 4, 5, 12, 13, 14, 6, 7, 8, 15, 16, 17, 18};
// Keypoint 1 is in the first two groups, so a reading through the second replaces the one from the
// first.
const std::array<std::array<int, 3>, 6> limbs = {
    {{18, 17, 1}, {16, 15, 1}, {5, 4, 3}, {8, 7, 6}, {11, 10, 9}, {14, 13, 12}}};

namespace {

constexpr int UPSAMPLE_RATIO = 4;
constexpr float KEYPOINT_THRESHOLD = 0.1f;
constexpr int ROW_2D = NUM_KPT_PANOPTIC * 3 + 1;
constexpr int ROW_3D = NUM_KPT_PANOPTIC * 4;

// Channels 3k..3k+2 of the features map at one grid cell, scaled to centimetres.
void read_features(const cv::Mat& features, int k, int row, int column, float* out) {
    for (int c = 0; c < 3; ++c) out[c] = features.at<float>(3 * k + c, row, column) * AVG_PERSON_HEIGHT;
}

// The translation from a root-relative 3D row and its 2D row in grid cells on a grid of `grid`
// (columns, rows); none when the 2D keypoints have no spread or the result is not finite.
std::optional<std::array<double, 3>> camera_translation(const float* pose_3d, const float* pose_2d, cv::Size grid,
                                                        double input_scale, int stride, float fx) {
    std::vector<cv::Vec3d> points_3d;
    std::vector<cv::Vec2d> points_2d;
    for (int k = 0; k < NUM_KPT_PANOPTIC; ++k) {
        if (pose_2d[3 * k + 2] == -1) continue;
        points_3d.emplace_back(pose_3d[4 * k], pose_3d[4 * k + 1], pose_3d[4 * k + 2]);
        // Measured from the grid centre, which stands for the optical axis in the translation
        // below.
        points_2d.emplace_back(pose_2d[3 * k] - grid.width / 2.0, pose_2d[3 * k + 1] - grid.height / 2.0);
    }
    if (points_2d.empty()) return std::nullopt;
    cv::Vec3d m3;
    cv::Vec2d m2;
    for (size_t i = 0; i < points_2d.size(); ++i) {
        m3 += points_3d[i];
        m2 += points_2d[i];
    }
    m3 /= static_cast<double>(points_3d.size());
    m2 /= static_cast<double>(points_2d.size());
    double numerator = 0, denominator = 0;
    for (size_t i = 0; i < points_2d.size(); ++i) {
        const cv::Vec3d d3 = points_3d[i] - m3;
        const cv::Vec2d d2 = points_2d[i] - m2;
        numerator += d3[0] * d3[0] + d3[1] * d3[1];  // depth takes no part
        denominator += d2[0] * d2[0] + d2[1] * d2[1];
    }
    // A single keypoint, or several on one spot, gives no scale.
    if (denominator == 0) return std::nullopt;
    // Centimetres per grid cell. With a 3D spread of 60 and a 2D spread of 6 it is 10; fx 1000,
    // input_scale 0.5 and stride 8 make f 62.5 cells, so the depth is 625 cm.
    const double scale = std::sqrt(numerator) / std::sqrt(denominator);
    const double f = static_cast<double>(fx) * input_scale / stride;
    const std::array<double, 3> translation = {scale * m2[0] - m3[0], scale * m2[1] - m3[1], scale * f};
    for (double t : translation)
        if (!std::isfinite(t)) return std::nullopt;
    return translation;
}

// A 2D row in grid cells -> the same row in whole frame pixels.
cv::Mat frame_pixel_pose(const float* pose_2d, double input_scale, int stride) {
    cv::Mat scaled(1, ROW_2D, CV_32F, cv::Scalar(-1));
    float* out = scaled.ptr<float>();
    // In 32-bit floats, then cut toward zero, so a pixel edge lands where the float lands.
    const float scale = static_cast<float>(input_scale);
    for (int k = 0; k < NUM_KPT_PANOPTIC; ++k) {
        if (pose_2d[3 * k + 2] == -1) continue;
        // Cell 10.25 at stride 8 and scale 0.5 becomes 82 in the network's input and 164 in the
        // frame.
        out[3 * k] = std::trunc(pose_2d[3 * k] * static_cast<float>(stride) / scale);
        out[3 * k + 1] = std::trunc(pose_2d[3 * k + 1] * static_cast<float>(stride) / scale);
        out[3 * k + 2] = pose_2d[3 * k + 2];
    }
    out[ROW_2D - 1] = pose_2d[ROW_2D - 1];
    return scaled;
}

}  // namespace

RootRelativePoses get_root_relative_poses(const InferenceResults& inference_results) {
    cv::Mat features = inference_results.features;
    if (features.type() != CV_32F) features.convertTo(features, CV_32F);
    const cv::Mat& heatmaps = inference_results.heatmaps;
    const cv::Range all = cv::Range::all();
    // Dropping the last channel leaves the 18 maps extract_poses insists on.
    const cv::Mat types = heatmaps(std::vector<cv::Range>{cv::Range(0, heatmaps.size[0] - 1), all, all});
    cv::Mat found = extract_poses(types, inference_results.pafs, UPSAMPLE_RATIO);

    cv::Mat poses_2d(0, ROW_2D, CV_32F);
    for (int p = 0; p < found.rows; ++p) {
        float* row = found.ptr<float>(p);
        // The bound stops before the final column, the total score, which must not be scaled.
        // Missing coordinates turn from -1 into -0.25, so only the confidence column tells whether
        // a keypoint is there.
        for (int c = 0; c + 1 < found.cols; c += 3) {
            row[c] /= UPSAMPLE_RATIO;
            row[c + 1] /= UPSAMPLE_RATIO;
        }
        if (row[5] == -1) continue;  // no neck
        cv::Mat pose_2d(1, ROW_2D, CV_32F, cv::Scalar(-1));
        float* out = pose_2d.ptr<float>();
        for (int t = 0; t < static_cast<int>(map_id_to_panoptic.size()); ++t) {
            if (row[3 * t + 2] == -1) continue;
            for (int v = 0; v < 3; ++v) out[3 * map_id_to_panoptic[t] + v] = row[3 * t + v];
        }
        out[ROW_2D - 1] = row[found.cols - 1];
        poses_2d.push_back(pose_2d);
    }

    cv::Mat poses_3d(poses_2d.rows, ROW_3D, CV_32F, cv::Scalar(-1));
    for (int p = 0; p < poses_2d.rows; ++p) {
        const float* pose_2d = poses_2d.ptr<float>(p);
        float* pose_3d = poses_3d.ptr<float>(p);
        // Written as a negated comparison so that a NaN confidence is skipped as well.
        if (!(pose_2d[2] > KEYPOINT_THRESHOLD)) continue;
        const int neck_u = static_cast<int>(pose_2d[0]), neck_v = static_cast<int>(pose_2d[1]);
        // Every keypoint first gets the reading at the neck cell; the limb groups below overwrite
        // it where they have a better place to read, so this loop has to come first.
        for (int k = 0; k < NUM_KPT_PANOPTIC; ++k) {
            read_features(features, k, neck_v, neck_u, pose_3d + 4 * k);
            pose_3d[4 * k + 3] = pose_2d[3 * k + 2];
        }
        for (const auto& limb : limbs)
            for (int k : limb) {
                if (!(pose_2d[3 * k + 2] > KEYPOINT_THRESHOLD)) continue;
                const int u = static_cast<int>(pose_2d[3 * k]), v = static_cast<int>(pose_2d[3 * k + 1]);
                // The whole group is read at one cell. In {5, 4, 3}, with keypoint 5 at 0.05 and 4
                // at 0.6, all three are read where 4 lies. Without a confident member the neck
                // readings remain.
                for (int member : limb) read_features(features, member, v, u, pose_3d + 4 * member);
                break;
            }
    }
    return {poses_3d, poses_2d.rows ? poses_2d : cv::Mat(), {features.size[0], features.size[1], features.size[2]}};
}

std::vector<Pose>& previous_poses_2d() {
    static std::vector<Pose> poses;
    return poses;
}

std::pair<cv::Mat, cv::Mat> parse_poses(const InferenceResults& inference_results, double input_scale, int stride,
                                        float fx, bool is_video) {
    return parse_poses(get_root_relative_poses(inference_results), input_scale, stride, fx, is_video);
}

std::pair<cv::Mat, cv::Mat> parse_poses(const RootRelativePoses& root, double input_scale, int stride, float fx,
                                        bool is_video) {
    const cv::Size grid(root.features_shape[2], root.features_shape[1]);

    cv::Mat poses_3d(0, ROW_3D, CV_32F), poses_2d(0, ROW_2D, CV_32F);
    std::vector<std::array<double, 3>> translations;
    for (int p = 0; p < root.poses_3d.rows; ++p) {
        const float* pose_2d = root.poses_2d.ptr<float>(p);
        // Without a confident neck the 3D row holds no readings, only -1s.
        if (!(pose_2d[2] > KEYPOINT_THRESHOLD)) continue;
        const auto translation =
            camera_translation(root.poses_3d.ptr<float>(p), pose_2d, grid, input_scale, stride, fx);
        if (!translation) continue;
        translations.push_back(*translation);
        // push_back copies the row, so adding the translation later leaves the caller's root poses
        // as they were.
        poses_3d.push_back(root.poses_3d.row(p));
        poses_2d.push_back(frame_pixel_pose(pose_2d, input_scale, stride));
    }

    if (is_video) {
        std::vector<Pose> current_poses_2d;
        for (int p = 0; p < poses_2d.rows; ++p) {
            const float* row = poses_2d.ptr<float>(p);
            Pose::Keypoints keypoints;
            keypoints.fill(cv::Point(-1, -1));
            for (int k = 0; k < Pose::num_kpts; ++k)
                if (row[3 * k + 2] != -1)
                    keypoints[k] = cv::Point(static_cast<int>(row[3 * k]), static_cast<int>(row[3 * k + 1]));
            current_poses_2d.emplace_back(keypoints, row[ROW_2D - 1]);
        }
        // Matching needs the poses of the previous call, so the stored list is replaced only
        // afterwards.
        propagate_ids(previous_poses_2d(), current_poses_2d);
        previous_poses_2d() = current_poses_2d;
        for (size_t p = 0; p < translations.size(); ++p) translations[p] = current_poses_2d[p].filter(translations[p]);
    }

    for (int p = 0; p < poses_3d.rows; ++p) {
        float* row = poses_3d.ptr<float>(p);
        // Only x, y and z move, not the confidence. Rows of -1 placeholders were skipped above, so
        // each value shifted here is a real reading.
        for (int k = 0; k < NUM_KPT_PANOPTIC; ++k)
            for (int c = 0; c < 3; ++c) row[4 * k + c] += static_cast<float>(translations[p][c]);
    }
    // With nobody left the matrices still have a column count; plain empty ones are returned
    // instead.
    if (poses_3d.empty()) return {cv::Mat(), cv::Mat()};
    return {poses_3d, poses_2d};
}

}  // namespace zv::pose3d_modules
