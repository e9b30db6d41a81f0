#pragma once
// One-euro smoothing of one coordinate: a low-pass filter whose cutoff rises with the speed of
// the signal, at a fixed sampling rate.
#include <optional>

namespace zv::pose3d_modules {

// The smoothing factor of a first-order low-pass filter at `rate` Hz with `cutoff` Hz.
double get_alpha(double rate = 30, double cutoff = 1);

class LowPassFilter {
public:
    // The first value passes unchanged.
    double operator()(double x, double alpha = 0.5);

    std::optional<double> x_previous;
};

class OneEuroFilter {
public:
    explicit OneEuroFilter(double freq = 15, double mincutoff = 1, double beta = 1, double dcutoff = 1)
        : freq(freq), mincutoff(mincutoff), beta(beta), dcutoff(dcutoff) {}

    double operator()(double x);

    double freq;
    double mincutoff;
    double beta;
    double dcutoff;
    LowPassFilter filter_x;
    LowPassFilter filter_dx;
    std::optional<double> x_previous;  // the last raw input
    std::optional<double> dx;          // the last raw derivative
};

}  // namespace zv::pose3d_modules
