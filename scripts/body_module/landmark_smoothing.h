#pragma once
// Frame-to-frame smoothing of tracked landmarks: a low-pass on visibility and a one-euro filter
// on coordinates, scaled by the size of the tracked object.
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/body_module/pose_landmarks.h"

namespace zv::pose {

class LowPassFilter {
public:
    // The first sample after construction or reset passes through unchanged.
    double apply(double value, double alpha);
    double last_raw() const { return raw_; }
    bool initialized() const { return initialized_; }
    void reset() { initialized_ = false; }

private:
    bool initialized_ = false;
    double raw_ = 0, stored_ = 0;
};

class OneEuroFilter {
public:
    OneEuroFilter(double frequency, double min_cutoff, double beta, double derivative_cutoff);
    // `value_scale` multiplies the derivative (1 / object size makes the filter size-invariant).
    // A timestamp that does not increase returns the value unfiltered.
    double apply(double value, std::int64_t timestamp_us, double value_scale);

private:
    double alpha(double cutoff) const;

    double frequency_, min_cutoff_, beta_, derivative_cutoff_;
    LowPassFilter x_, dx_;
    std::int64_t last_time_us_ = -1;
};

struct OneEuroParams {
    double min_cutoff, beta, derivative_cutoff;
};

// Smooths the 33 body points and the two auxiliary points of one tracked pose.
class PoseLandmarkSmoother {
public:
    void reset();
    // `points` are frame fractions; `object_scale` is the object's size in pixels.
    void apply(std::vector<RawLandmark>& points, std::int64_t timestamp_us, cv::Size frame,
               double object_scale);

private:
    std::vector<OneEuroFilter> coordinates_;  // three per point
    std::vector<LowPassFilter> visibility_;
};

}  // namespace zv::pose
