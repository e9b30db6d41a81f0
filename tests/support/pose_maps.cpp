/*
 * Draws synthetic people into the output maps of a pose network and wraps the maps as the scripted
 * answer of a fake runtime. people_maps starts from zero maps, has draw_person place each skeleton
 * through draw_keypoint and draw_limb, then fills the features; pose_network turns the result into
 * tensors. The drawing functions change the caller's maps in place, and the two drawn values of a
 * skeleton, peaks and limb directions, use the same neck-relative offsets, so they agree with each
 * other.
 */
#include "tests/support/pose_maps.h"

#include <array>
#include <cmath>

#include "scripts/eye_module/pose3d/modules/legacy_pose_extractor.h"

namespace zv::test {

using pose3d_modules::InferenceResults;

namespace {

// The layout is channel, row, column, so the height comes before the width, the reverse of
// cv::Size.
cv::Mat zeros(int channels, cv::Size grid) {
    return cv::Mat(std::vector<int>{channels, grid.height, grid.width}, CV_32F, cv::Scalar(0));
}

float& at(cv::Mat& maps, int c, int y, int x) { return maps.at<float>(c, y, x); }

// Neck-relative grid offsets of the 18 keypoint types of a standing person.
const std::array<cv::Point, 18> SKELETON = {{{0, -3},
                                                 {0, 0},
                                                 {-2, 0},
                                                 {-3, 4},
                                                 {-3, 8},
                                                 {2, 0},
                                                 {3, 4},
                                                 {3, 8},
                                                 {-1, 9},
                                                 {-1, 14},
                                                 {-1, 19},
                                                 {1, 9},
                                                 {1, 14},
                                                 {1, 19},
                                                 {-1, -4},
                                                 {1, -4},
                                                 {-2, -3},
                                                 {2, -3}}};

}  // namespace

InferenceResults empty_pose_maps(cv::Size grid) {
    return {zeros(pose3d_modules::InferenceEngineOpenVINO::FEATURE_CHANNELS, grid), zeros(19, grid), zeros(38, grid)};
}

void draw_keypoint(InferenceResults& maps, int type, cv::Point cell) {
    // Falling off to the right and below puts the upsampled peak right of and below the cell's
    // centre; a lone spike would give two equal upsampled maxima and no peak.
    at(maps.heatmaps, type, cell.y, cell.x) = 1.0f;
    // The neighbours to the right and below must lie inside the grid too, so a keypoint cannot sit
    // in the last column or row.
    at(maps.heatmaps, type, cell.y, cell.x + 1) = 0.5f;
    at(maps.heatmaps, type, cell.y + 1, cell.x) = 0.5f;
    at(maps.heatmaps, type, cell.y + 1, cell.x + 1) = 0.25f;
}

void draw_limb(InferenceResults& maps, int part, cv::Point a, cv::Point b) {
    const cv::Point2d d = b - a;
    const double length = std::hypot(d.x, d.y);
    // The two points must differ, as the direction is divided by their distance. From (2, 5) to
    // (2, 9), d is (0, 4) and u is (0, 1).
    const cv::Point2d u = d / length;
    const auto [cx, cy] = pose3d_modules::BODY_PARTS_PAF_IDS[part];
    for (int y = 0; y < maps.pafs.size[1]; ++y)
        for (int x = 0; x < maps.pafs.size[2]; ++x) {
            // Distance of the cell from the segment.
            const cv::Point2d p = cv::Point2d(x, y) - cv::Point2d(a);
            // t is the nearest point's place along the limb, held between its two ends. For a =
            // (2, 5) and b = (2, 9), cell (3, 7) has t = 8 / 16 = 0.5 and distance 1, so it is
            // written; cell (4, 7) is 2 away and is skipped.
            const double t = std::clamp(p.dot(d) / (length * length), 0.0, 1.0);
            if (cv::norm(p - t * d) > 1.5) continue;
            // Values are assigned, not summed: where two limbs of the same part overlap, the one
            // drawn later wins.
            at(maps.pafs, cx, y, x) = static_cast<float>(u.x);
            at(maps.pafs, cy, y, x) = static_cast<float>(u.y);
        }
}

void draw_person(InferenceResults& maps, cv::Point neck) {
    // Only 18 of the 19 heatmaps are drawn; the last one stays zero.
    for (int type = 0; type < 18; ++type) draw_keypoint(maps, type, neck + SKELETON[type]);
    for (int part = 0; part < 19; ++part) {
        const auto [a, b] = pose3d_modules::BODY_PARTS_KPT_IDS[part];
        draw_limb(maps, part, neck + SKELETON[a], neck + SKELETON[b]);
    }
}

InferenceResults people_maps(int count) {
    InferenceResults maps = empty_pose_maps({42, 32});
    // Necks stand at columns 4, 12, 20, 28 and 36, so at most five people fit in the 42 columns.
    for (int i = 0; i < count; ++i) draw_person(maps, {4 + 8 * i, 5});
    for (int c = 0; c < maps.features.size[0]; ++c)
        maps.features(std::vector<cv::Range>{cv::Range(c, c + 1), cv::Range::all(), cv::Range::all()}) =
            0.01 * (c % 7) - 0.02 * (c % 3);
    return maps;
}

FakeRuntime::Script pose_network(const InferenceResults& maps, int stored_width) {
    // Puts a batch dimension of 1 before the map's channels, rows and columns.
    auto shape = [](const cv::Mat& m) { return inference::Shape{1, m.size[0], m.size[1], m.size[2]}; };
    FakeRuntime::Script script;
    script.inputs = {{"data", {1, 3, 256, stored_width}}};
    script.outputs = {{"features", shape(maps.features)}, {"heatmaps", shape(maps.heatmaps)}, {"pafs", shape(maps.pafs)}};
    const inference::Tensors answer = {{"features", batch_of_one(maps.features)},
                                       {"heatmaps", batch_of_one(maps.heatmaps)},
                                       {"pafs", batch_of_one(maps.pafs)}};
    script.respond = [answer](const inference::Tensors&) { return answer; };
    return script;
}

}  // namespace zv::test
