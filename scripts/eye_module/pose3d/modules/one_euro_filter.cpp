/*
 * Smooths a coordinate by first low-passing its derivative, then using the size of that result to
 * set the cutoff for the value itself; both filters keep state, so each signal needs its own
 * OneEuroFilter.
 */
#include "scripts/eye_module/pose3d/modules/one_euro_filter.h"

#include <cmath>
#include <numbers>

namespace zv::pose3d_modules {

double get_alpha(double rate, double cutoff) {
    const double tau = 1.0 / (2 * std::numbers::pi * cutoff);
    const double te = 1.0 / rate;
    // At rate 30 and cutoff 1, tau is 0.159 and te 0.033, giving about 0.17.
    return 1.0 / (1.0 + tau / te);
}

double LowPassFilter::operator()(double x, double alpha) {
    if (!x_previous) {
        x_previous = x;
        return x;
    }
    const double result = alpha * x + (1 - alpha) * *x_previous;
    x_previous = result;
    return result;
}

double OneEuroFilter::operator()(double x) {
    // The rate is the fixed `freq`, not the time between calls.
    dx = dx ? (x - *x_previous) * freq : 0.0;
    const double dx_smoothed = filter_dx(*dx, get_alpha(freq, dcutoff));
    const double cutoff = mincutoff + beta * std::abs(dx_smoothed);
    const double result = filter_x(x, get_alpha(freq, cutoff));
    x_previous = x;
    return result;
}

}  // namespace zv::pose3d_modules
