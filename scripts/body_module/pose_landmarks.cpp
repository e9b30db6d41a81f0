/*
 * Reads the landmark network's points, sharpens them with its heatmap and carries them from the
 * crop back to the frame. The order matters: refinement looks a point up by its crop fraction, so
 * it has to come before projection. Two of the projected points then give the region for the next
 * crop.
 */
#include "scripts/body_module/pose_landmarks.h"

#include <algorithm>
#include <cmath>

namespace zv::pose {

namespace {
float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }
}  // namespace

std::vector<RawLandmark> decode_pose_landmarks(const float* raw, int count, float input_size) {
    std::vector<RawLandmark> points(count);
    for (int i = 0; i < count; ++i) {
        const float* p = raw + 5 * i;
        points[i] = {p[0] / input_size, p[1] / input_size, p[2] / input_size, sigmoid(p[3]),
                     sigmoid(p[4])};
    }
    return points;
}

void refine_with_heatmap(std::vector<RawLandmark>& points, const float* heatmap, int rows,
                         int cols, int channels, int kernel, float min_confidence) {
    const int half = kernel / 2;
    // Points beyond the last heatmap channel stay as decoded.
    const int n = std::min(static_cast<int>(points.size()), channels);
    for (int i = 0; i < n; ++i) {
        RawLandmark& p = points[i];
        // Truncation toward zero, so a point slightly left of or above the crop still refines.
        const int col = static_cast<int>(p.x * cols), row = static_cast<int>(p.y * rows);
        // With 64 columns, x = -0.01 truncates to column 0 and is refined, while x = -0.02 gives
        // -1 and is skipped.
        if (col < 0 || col >= cols || row < 0 || row >= rows) continue;
        double sum = 0, sum_x = 0, sum_y = 0;
        float best = 0;
        // The window is cut off at the map's borders; a kernel of 7 reaches 3 cells each way.
        for (int r = std::max(0, row - half); r <= std::min(rows - 1, row + half); ++r) {
            for (int q = std::max(0, col - half); q <= std::min(cols - 1, col + half); ++q) {
                const float c = sigmoid(heatmap[(static_cast<size_t>(r) * cols + q) * channels + i]);
                sum += c;
                sum_x += q * c;
                sum_y += r * c;
                best = std::max(best, c);
            }
        }
        if (best >= min_confidence && sum > 0) {
            // Cell indices turn back into fractions, so a lone peak at column 32 of 64 gives 0.5.
            // z is not refined.
            p.x = static_cast<float>(sum_x / cols / sum);
            p.y = static_cast<float>(sum_y / rows / sum);
        }
    }
}

void project_landmarks(std::vector<RawLandmark>& points, const RoiRect& roi) {
    const double c = std::cos(roi.rotation), s = std::sin(roi.rotation);
    for (auto& p : points) {
        // Offsets from the crop's centre, taken before p.x is overwritten. Rotating fractions and
        // scaling afterwards matches the crop only because the region is square in pixels. Without
        // rotation, x = 0.75 in a region with w = 0.5 and cx = 0.5 lands at 0.625.
        const double u = p.x - 0.5, v = p.y - 0.5;
        p.x = static_cast<float>((c * u - s * v) * roi.w + roi.cx);
        p.y = static_cast<float>((s * u + c * v) * roi.h + roi.cy);
        p.z = static_cast<float>(p.z * roi.w);
    }
}

RoiRect rect_from_alignment(const RawLandmark& hip, const RawLandmark& alignment, cv::Size frame,
                            double scale) {
    return rect_from_centre_and_point({hip.x * frame.width, hip.y * frame.height},
                                      {alignment.x * frame.width, alignment.y * frame.height},
                                      frame, scale);
}

}  // namespace zv::pose
