/*
 * Steadies the points of one tracked pose with a filter for each coordinate and each visibility. A
 * coordinate filter first smooths its own speed estimate, then uses it to choose how strongly to
 * smooth the value, so still points hold steady and fast ones lag little. The state builds up over
 * calls, so frames must come in time order, with a reset between two tracks.
 */
#include "scripts/body_module/landmark_smoothing.h"

#include <cmath>
#include <numbers>

namespace zv::pose {

namespace {
constexpr double kVisibilityAlpha = 0.1;
constexpr double kStartFrequency = 30.0;
constexpr double kMinObjectScale = 1e-6;
constexpr OneEuroParams kBodyParams{0.05, 80.0, 1.0};
constexpr OneEuroParams kAuxiliaryParams{0.01, 10.0, 1.0};
constexpr int kSmoothedPoints = kBodyAlignment + 1;
}  // namespace

double LowPassFilter::apply(double value, double alpha) {
    stored_ = initialized_ ? alpha * value + (1 - alpha) * stored_ : value;
    raw_ = value;
    initialized_ = true;
    return stored_;
}

OneEuroFilter::OneEuroFilter(double frequency, double min_cutoff, double beta,
                             double derivative_cutoff)
    : frequency_(frequency), min_cutoff_(min_cutoff), beta_(beta),
      derivative_cutoff_(derivative_cutoff) {}

// A higher cutoff gives a weight nearer 1, so the new sample counts for more. At 30 Hz a cutoff of
// 0.05 gives about 0.01, and a cutoff of 8 about 0.63.
double OneEuroFilter::alpha(double cutoff) const {
    const double te = 1.0 / frequency_;
    const double tau = 1.0 / (2 * std::numbers::pi * cutoff);
    return 1.0 / (1.0 + tau / te);
}

double OneEuroFilter::apply(double value, std::int64_t timestamp_us, double value_scale) {
    if (last_time_us_ >= timestamp_us) return value;
    // The first sample has no predecessor (the stored time is still -1), so the constructor's
    // frequency stands.
    if (last_time_us_ >= 0) frequency_ = 1e6 / static_cast<double>(timestamp_us - last_time_us_);
    last_time_us_ = timestamp_us;
    // Speed comes from the previous raw value, not the smoothed one, so it must be taken before
    // x_.apply overwrites that value.
    const double d =
        x_.initialized() ? (value - x_.last_raw()) * value_scale * frequency_ : 0.0;
    const double filtered_d = dx_.apply(d, alpha(derivative_cutoff_));
    const double cutoff = min_cutoff_ + beta_ * std::abs(filtered_d);
    return x_.apply(value, alpha(cutoff));
}

void PoseLandmarkSmoother::reset() {
    coordinates_.clear();
    visibility_.clear();
}

void PoseLandmarkSmoother::apply(std::vector<RawLandmark>& points, std::int64_t timestamp_us,
                                 cv::Size frame, double object_scale) {
    const int n = std::min(static_cast<int>(points.size()), kSmoothedPoints);
    // Filters are built on the first call after construction or reset, three in a row per point.
    if (coordinates_.empty()) {
        visibility_.assign(kSmoothedPoints, {});
        for (int i = 0; i < kSmoothedPoints; ++i) {
            const OneEuroParams& p = i < kBodyLandmarks ? kBodyParams : kAuxiliaryParams;
            for (int axis = 0; axis < 3; ++axis)
                coordinates_.emplace_back(kStartFrequency, p.min_cutoff, p.beta,
                                          p.derivative_cutoff);
        }
    }
    for (int i = 0; i < n; ++i)
        points[i].visibility =
            static_cast<float>(visibility_[i].apply(points[i].visibility, kVisibilityAlpha));
    // A vanishing object gives no meaningful scale: leave the coordinates as they are.
    if (!(object_scale >= kMinObjectScale)) return;
    const double scale = 1.0 / object_scale;
    const double w = frame.width, h = frame.height;
    // Filtering runs in pixels; z takes the width as its unit, like x.
    for (int i = 0; i < n; ++i) {
        RawLandmark& p = points[i];
        OneEuroFilter* f = &coordinates_[3 * i];
        p.x = static_cast<float>(f[0].apply(p.x * w, timestamp_us, scale) / w);
        p.y = static_cast<float>(f[1].apply(p.y * h, timestamp_us, scale) / h);
        p.z = static_cast<float>(f[2].apply(p.z * w, timestamp_us, scale) / w);
    }
}

}  // namespace zv::pose
