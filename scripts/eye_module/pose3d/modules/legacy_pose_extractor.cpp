/*
 * Turns heatmaps and part-affinity fields into one row per person. extract_poses enlarges both
 * sets of maps, calls extract_keypoints once per keypoint type in type order, and hands the
 * collected lists to group_keypoints, which links them into people. The keypoint id ties the
 * stages together: it counts on from one type to the next, so it is also the keypoint's row in the
 * flattened table. A pose entry is a vector of doubles with one id per type, -1 for an empty slot,
 * then the total score and the keypoint count.
 */
#include "scripts/eye_module/pose3d/modules/legacy_pose_extractor.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"

namespace zv::pose3d_modules {

// The order matters: in rows 1 to 16 the first type already occurs in an earlier row, so an entry
// that holds it can be extended by the second. Rows 17 and 18 join two types that were both
// reached before, and group_keypoints picks them out by index.
const std::array<std::array<int, 2>, 19> BODY_PARTS_KPT_IDS = {{{1, 2},
                                                                {1, 5},
                                                                {2, 3},
                                                                {3, 4},
                                                                {5, 6},
                                                                {6, 7},
                                                                {1, 8},
                                                                {8, 9},
                                                                {9, 10},
                                                                {1, 11},
                                                                {11, 12},
                                                                {12, 13},
                                                                {1, 0},
                                                                {0, 14},
                                                                {14, 16},
                                                                {0, 15},
                                                                {15, 17},
                                                                {2, 16},
                                                                {5, 17}}};
// Runs parallel to BODY_PARTS_KPT_IDS, row for row. The pairs use each channel from 0 to 37 once,
// hence the minimum of 38 channels in extract_poses.
const std::array<std::array<int, 2>, 19> BODY_PARTS_PAF_IDS = {{{12, 13},
                                                                {20, 21},
                                                                {14, 15},
                                                                {16, 17},
                                                                {22, 23},
                                                                {24, 25},
                                                                {0, 1},
                                                                {2, 3},
                                                                {4, 5},
                                                                {6, 7},
                                                                {8, 9},
                                                                {10, 11},
                                                                {28, 29},
                                                                {30, 31},
                                                                {34, 35},
                                                                {32, 33},
                                                                {36, 37},
                                                                {18, 19},
                                                                {26, 27}}};

namespace {

constexpr int KEYPOINT_TYPES = 18;
constexpr int PAF_CHANNELS = 38;
constexpr float HEATMAP_FLOOR = 0.1f;
constexpr int SUPPRESSION_RADIUS = 6;
constexpr int POINT_NUM = 10;

// Plane c of a channels x rows x columns array, sharing its data.
cv::Mat plane(const cv::Mat& maps, int c) {
    // The header owns nothing, so the array must outlive it, and it assumes tightly packed rows.
    // The const_cast is there because this cv::Mat constructor takes a non-const pointer.
    return cv::Mat(maps.size[1], maps.size[2], maps.type(), const_cast<uchar*>(maps.ptr(c)));
}

// Every plane scaled by `ratio` with OpenCV's default bilinear resize, each on its own.
cv::Mat upsample(const cv::Mat& given, double ratio) {
    cv::Mat maps = given;
    if (maps.type() != CV_32F) given.convertTo(maps, CV_32F);
    // plane() passes no row step, so padding between rows would shift every row after the first.
    if (!maps.isContinuous()) maps = maps.clone();
    // Rounded the way cv::resize derives a size from a ratio, so the planes allocated here fit its
    // result exactly.
    const cv::Size scaled(cv::saturate_cast<int>(maps.size[2] * ratio), cv::saturate_cast<int>(maps.size[1] * ratio));
    cv::Mat out(std::vector<int>{maps.size[0], scaled.height, scaled.width}, CV_32F);
    for (int c = 0; c < maps.size[0]; ++c) {
        cv::Mat target = plane(out, c);
        cv::resize(plane(maps, c), target, cv::Size(), ratio, ratio);
        // cv::resize allocates a new buffer when the target's size or type differs; `out` would
        // then stay unfilled without notice.
        CV_Assert(target.data == out.ptr(c));
    }
    return out;
}

// A keypoint id held in an entry slot, as a row index.
int slot_id(double value) { return static_cast<int>(value); }

// i and j are positions in the part's A and B lists, not ids; ratio is both the sort key and the
// score the connection adds to an entry.
struct Candidate {
    int i, j;
    double ratio;
};

}  // namespace

// n must be at least 2, because the step divides by n - 1. From 10 to 28 with n = 10 the step is
// 18 / 9 = 2, giving 10, 12, ... 28.
cv::Mat linspace2d(const cv::Vec2d& start, const cv::Vec2d& stop, int n) {
    cv::Mat points(2, n, CV_64F);
    for (int axis = 0; axis < 2; ++axis) {
        const double step = (1.0 / (n - 1)) * (stop[axis] - start[axis]);
        auto* row = points.ptr<double>(axis);
        for (int k = 0; k < n; ++k) row[k] = step * k + start[axis];
    }
    return points;
}

int extract_keypoints(cv::Mat& heatmap, KeypointsByType& all_keypoints, int total_keypoint_num) {
    const int H = heatmap.rows, W = heatmap.cols;
    // Zeroing comes before the peak search: no value is then negative, so a floored cell can never
    // be strictly above its neighbours or the border.
    for (int y = 0; y < H; ++y) {
        auto* row = heatmap.ptr<float>(y);
        for (int x = 0; x < W; ++x)
            if (row[x] < HEATMAP_FLOOR) row[x] = 0;
    }
    // A peak is strictly above its four neighbours; outside the map counts as 0.
    auto at = [&](int y, int x) { return (y < 0 || y >= H || x < 0 || x >= W) ? 0.0f : heatmap.at<float>(y, x); };
    std::vector<cv::Point> peaks;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float v = heatmap.at<float>(y, x);
            if (v > at(y, x - 1) && v > at(y, x + 1) && v > at(y - 1, x) && v > at(y + 1, x)) peaks.emplace_back(x, y);
        }
    // The scan runs row by row, so equal x values arrive with rising y and the stable sort keeps
    // them so: (5,1), (5,2), (3,4) becomes (3,4), (5,1), (5,2).
    std::stable_sort(peaks.begin(), peaks.end(), [](const cv::Point& a, const cv::Point& b) { return a.x < b.x; });

    // The first peak of a cluster in x order survives, not the strongest.
    std::vector<KeypointRecord> keypoints;
    std::vector<bool> suppressed(peaks.size(), false);
    for (size_t i = 0; i < peaks.size(); ++i) {
        // A suppressed peak suppresses nothing itself. With peaks at x = 0, 4 and 8 on one row, 0
        // removes 4, and 8 stays because it is 8 away from 0. A distance of exactly 6 also
        // survives.
        if (suppressed[i]) continue;
        for (size_t j = i + 1; j < peaks.size(); ++j) {
            const cv::Point d = peaks[i] - peaks[j];
            if (d.x * d.x + d.y * d.y < SUPPRESSION_RADIUS * SUPPRESSION_RADIUS) suppressed[j] = true;
        }
        const cv::Point p = peaks[i];
        // Only survivors take an id, so ids have no gaps: with a total of 5 so far, two survivors
        // get 5 and 6.
        keypoints.emplace_back(p.x, p.y, heatmap.at<float>(p.y, p.x),
                               total_keypoint_num + static_cast<int>(keypoints.size()));
    }
    // An empty list is appended too, since the position in all_keypoints is the keypoint type.
    all_keypoints.push_back(std::move(keypoints));
    return static_cast<int>(all_keypoints.back().size());
}

std::pair<cv::Mat, cv::Mat> group_keypoints(const KeypointsByType& all_keypoints_by_type, const cv::Mat& pafs,
                                            int pose_entry_size, double min_paf_score) {
    std::vector<std::vector<double>> pose_entries;
    std::vector<KeypointRecord> flat;
    // Joining the lists in type order makes row r the keypoint with id r, provided the ids were
    // handed out from 0 in the same order. score_of and extract_poses index by id on that basis.
    for (const auto& list : all_keypoints_by_type) flat.insert(flat.end(), list.begin(), list.end());
    // The slots before these two are indexed by keypoint type up to 17, so pose_entry_size must be
    // at least 20.
    const int SCORE = pose_entry_size - 2, COUNT = pose_entry_size - 1;
    auto new_entry = [&] { return std::vector<double>(pose_entry_size, -1.0); };
    auto score_of = [&](double id) { return flat[slot_id(id)][2]; };
    // Single keypoints of a type whose partner type has none start entries of their own.
    auto add_singles = [&](const std::vector<KeypointRecord>& kpts, int slot) {
        for (const auto& kpt : kpts) {
            // A keypoint may already sit in an entry from an earlier part; a second entry would
            // count it twice.
            const bool held = std::any_of(pose_entries.begin(), pose_entries.end(),
                                          [&](const auto& entry) { return entry[slot] == kpt[3]; });
            if (held) continue;
            auto entry = new_entry();
            entry[slot] = kpt[3];
            entry[COUNT] = 1;
            entry[SCORE] = kpt[2];
            pose_entries.push_back(std::move(entry));
        }
    };
    const int height_n = pafs.size[1] / 2;

    for (int part_id = 0; part_id < static_cast<int>(BODY_PARTS_KPT_IDS.size()); ++part_id) {
        const auto [A, B] = BODY_PARTS_KPT_IDS[part_id];
        const cv::Mat paf_x = plane(pafs, BODY_PARTS_PAF_IDS[part_id][0]);
        const cv::Mat paf_y = plane(pafs, BODY_PARTS_PAF_IDS[part_id][1]);
        const auto& kpts_a = all_keypoints_by_type[A];
        const auto& kpts_b = all_keypoints_by_type[B];
        const int na = static_cast<int>(kpts_a.size()), nb = static_cast<int>(kpts_b.size());
        if (na == 0 && nb == 0) continue;
        if (na == 0) {
            // Such an entry can still grow: a keypoint of type 2 without any of type 1 is extended
            // later by the part {2, 3}.
            add_singles(kpts_b, B);
            continue;
        }
        if (nb == 0) {
            add_singles(kpts_a, A);
            continue;
        }

        std::vector<Candidate> connections;
        for (int i = 0; i < na; ++i) {
            const cv::Vec2d a(kpts_a[i][0], kpts_a[i][1]);
            for (int j = 0; j < nb; ++j) {
                const cv::Vec2d b(kpts_b[j][0], kpts_b[j][1]);
                const int mx = static_cast<int>(std::nearbyint((a[0] + b[0]) * 0.5));
                const int my = static_cast<int>(std::nearbyint((a[1] + b[1]) * 0.5));
                const cv::Vec2d v = b - a;
                const double vec_norm = std::sqrt(v[0] * v[0] + v[1] * v[1]);
                // Two types can peak on the same pixel; there is no direction to project the field
                // on, and the division below would be by zero.
                if (vec_norm == 0) continue;
                const cv::Vec2d u = v / vec_norm;
                const double mid_score = u[0] * paf_x.at<float>(my, mx) + u[1] * paf_y.at<float>(my, mx);
                double ratio = 0, success_ratio = 0;
                if (mid_score > -100) {
                    const cv::Mat points = linspace2d(a, b, POINT_NUM);
                    double passed_point_score = 0;
                    int passed_point_num = 0;
                    for (int k = 0; k < POINT_NUM; ++k) {
                        const int x = static_cast<int>(points.at<double>(0, k));
                        const int y = static_cast<int>(points.at<double>(1, k));
                        const double score = u[0] * paf_x.at<float>(y, x) + u[1] * paf_y.at<float>(y, x);
                        // Samples at or below the threshold are left out of the mean and lower
                        // only success_ratio.
                        if (score > min_paf_score) {
                            passed_point_score += score;
                            ++passed_point_num;
                        }
                    }
                    success_ratio = static_cast<double>(passed_point_num) / POINT_NUM;
                    if (passed_point_num > 0) ratio = passed_point_score / passed_point_num;
                    // Penalises pairs further apart than half the map height. On a map 128 high
                    // height_n is 64, so a distance of 80 adds 64 / 80 - 1 = -0.2, while 64 or
                    // less adds 0.
                    ratio += std::min(height_n / vec_norm - 1, 0.0);
                }
                // With 10 samples at least 9 must pass, since 8 / 10 is not above 0.8.
                if (ratio > 0 && success_ratio > 0.8) connections.push_back({i, j, ratio});
            }
        }
        std::stable_sort(connections.begin(), connections.end(),
                         [](const Candidate& x, const Candidate& y) { return x.ratio > y.ratio; });

        const int num_connections = std::min(na, nb);
        std::vector<int> has_kpt_a(na, 0), has_kpt_b(nb, 0);
        std::vector<cv::Vec3d> filtered_connections;  // (id a, id b, score)
        // Best score first, each keypoint used once. Given (a0, b0) 0.9, (a0, b1) 0.8 and (a1, b1)
        // 0.5, the first is taken, the second skipped because a0 is used, and the third taken.
        for (const auto& c : connections) {
            if (static_cast<int>(filtered_connections.size()) == num_connections) break;
            if (has_kpt_a[c.i] || has_kpt_b[c.j]) continue;
            filtered_connections.emplace_back(kpts_a[c.i][3], kpts_b[c.j][3], c.ratio);
            has_kpt_a[c.i] = has_kpt_b[c.j] = 1;
        }
        if (filtered_connections.empty()) continue;

        // A connection (id a, id b, score) as an entry of its own.
        auto start_entry = [&](const cv::Vec3d& c) {
            auto entry = new_entry();
            entry[A] = c[0];
            entry[B] = c[1];
            entry[COUNT] = 2;
            // Keypoint scores of 0.8 and 0.7 joined by a connection of 0.5 start the entry at 2.0
            // with a count of 2.
            entry[SCORE] = score_of(c[0]) + score_of(c[1]) + c[2];
            pose_entries.push_back(std::move(entry));
        };
        // Getting here for part 0 means both types have keypoints, so no single was added before
        // and no entry exists to extend.
        if (part_id == 0) {
            for (const auto& c : filtered_connections) start_entry(c);
        } else if (part_id == 17 || part_id == 18) {
            // Extra links between types already in the tree: they fill empty slots only.
            for (const auto& c : filtered_connections)
                for (auto& entry : pose_entries) {
                    // Neither the count nor the score changes here, so these links have no
                    // influence on the filter at the end.
                    if (entry[A] == c[0] && entry[B] == -1)
                        entry[B] = c[1];
                    else if (entry[B] == c[1] && entry[A] == -1)
                        entry[A] = c[0];
                }
        } else {
            for (const auto& c : filtered_connections) {
                bool matched = false;
                for (auto& entry : pose_entries)
                    if (entry[A] == c[0]) {
                        entry[B] = c[1];
                        entry[COUNT] += 1;
                        entry[SCORE] += score_of(c[1]) + c[2];
                        matched = true;
                    }
                // No entry holds this A yet, so the pair begins a person of its own, which later
                // parts can extend.
                if (!matched) start_entry(c);
            }
        }
    }

    cv::Mat kept(0, pose_entry_size, CV_64F);
    for (const auto& entry : pose_entries) {
        // The total includes the connection scores but is divided by the keypoint count alone: 0.6
        // over 4 keypoints is 0.15, and the entry is dropped.
        if (entry[COUNT] < 3 || entry[SCORE] / entry[COUNT] < 0.2) continue;
        kept.push_back(cv::Mat(1, pose_entry_size, CV_64F, const_cast<double*>(entry.data())));
    }
    // `flat` dies with this call, so the table needs a copy of its data.
    cv::Mat all_keypoints = flat.empty() ? cv::Mat() : cv::Mat(static_cast<int>(flat.size()), 4, CV_64F, flat.data()).clone();
    return {kept, all_keypoints};
}

cv::Mat extract_poses(const cv::Mat& heatmaps, const cv::Mat& pafs, double upsample_ratio) {
    if (heatmaps.dims != 3 || heatmaps.size[0] != KEYPOINT_TYPES || pafs.dims != 3 || pafs.size[0] < PAF_CHANNELS)
        throw ValueError({"extract_poses needs 18 heatmaps and at least 38 part-affinity channels"});
    // upsample returns a new buffer, which lets extract_keypoints zero low values in place without
    // touching the caller's heatmaps.
    cv::Mat maps = upsample(heatmaps, upsample_ratio);
    const cv::Mat fields = upsample(pafs, upsample_ratio);

    KeypointsByType all_keypoints_by_type;
    int total_keypoints_num = 0;
    for (int kpt_idx = 0; kpt_idx < KEYPOINT_TYPES; ++kpt_idx) {
        cv::Mat map = plane(maps, kpt_idx);
        total_keypoints_num += extract_keypoints(map, all_keypoints_by_type, total_keypoints_num);
    }
    const auto [pose_entries, all_keypoints] = group_keypoints(all_keypoints_by_type, fields);

    cv::Mat poses(0, KEYPOINT_TYPES * 3 + 1, CV_32F);
    for (int p = 0; p < pose_entries.rows; ++p) {
        const auto* entry = pose_entries.ptr<double>(p);
        cv::Mat row(1, KEYPOINT_TYPES * 3 + 1, CV_32F, cv::Scalar(-1));
        auto* out = row.ptr<float>();
        for (int k = 0; k < KEYPOINT_TYPES; ++k) {
            if (entry[k] == -1) continue;
            const auto* kpt = all_keypoints.ptr<double>(slot_id(entry[k]));
            for (int v = 0; v < 3; ++v) out[3 * k + v] = static_cast<float>(kpt[v]);
        }
        // The total score sits second from the end of an entry; the count after it is not passed
        // on.
        out[KEYPOINT_TYPES * 3] = static_cast<float>(entry[pose_entries.cols - 2]);
        poses.push_back(row);
    }
    return poses.rows ? poses : cv::Mat();
}

}  // namespace zv::pose3d_modules
