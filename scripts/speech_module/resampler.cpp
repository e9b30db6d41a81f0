/*
 * Converts a stream of 16-bit samples from one rate to another, weighting the input around each
 * output instant with a tabulated Kaiser-windowed sinc. The constructor builds the table;
 * process() then appends each block to the history, emits the outputs whose whole neighbourhood
 * has arrived and drops the input that no later output needs. History and fractional position
 * carry over between calls, so consecutive blocks join without a seam.
 */
#include "scripts/speech_module/resampler.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {
constexpr int kPhases = 256;       // kernel table entries per input sample
constexpr int kZeroCrossings = 16; // of the sinc, on each side, at the cut-off
constexpr double kPi = 3.14159265358979323846;

// Kaiser window at x in [-1, 1].
double kaiser(double x, double beta) {
    auto bessel0 = [](double v) {
        double sum = 1, term = 1;
        for (int k = 1; k < 30; ++k) {
            term *= (v / (2 * k)) * (v / (2 * k));
            sum += term;
        }
        return sum;
    };
    return bessel0(beta * std::sqrt(std::max(0.0, 1 - x * x))) / bessel0(beta);
}
}  // namespace

Resampler::Resampler(int from_rate, int to_rate)
    : _from(from_rate), _to(to_rate), _step(static_cast<double>(from_rate) / to_rate) {
    // Pass band up to 95 % of the lower Nyquist frequency.
    _cutoff = 0.95 * std::min(1.0, 1.0 / _step);
    // A lower cut-off widens the sinc, so more taps are needed: 48000 to 16000 gives a step of 3,
    // a cut-off of about 0.317 and 51 taps a side.
    _half = static_cast<int>(std::ceil(kZeroCrossings / _cutoff));
    _kernel.resize(static_cast<size_t>(_half * kPhases + 2));
    for (size_t i = 0; i < _kernel.size(); ++i) {
        const double t = static_cast<double>(i) / kPhases;  // input samples from the centre
        const double x = t * _cutoff;
        const double sinc = x == 0 ? 1 : std::sin(kPi * x) / (kPi * x);
        _kernel[i] = static_cast<float>(_cutoff * sinc * (t < _half ? kaiser(t / _half, 8.0) : 0.0));
    }
    reset();
}

void Resampler::reset() {
    // The stream starts in silence.
    _history.assign(static_cast<size_t>(_half), 0.0f);
    _position = _half;
}

void Resampler::process(const short* samples, size_t count, std::vector<short>& out) {
    if (_from == _to) {
        out.insert(out.end(), samples, samples + count);
        return;
    }
    _history.insert(_history.end(), samples, samples + count);
    // The furthest tap is _half samples past the centre, so an output waits until that sample is
    // in the history.
    const double last = static_cast<double>(_history.size()) - _half - 1;
    while (_position <= last) {
        const long centre = static_cast<long>(std::floor(_position));
        const double frac = _position - static_cast<double>(centre);
        double sum = 0;
        for (long k = -_half + 1; k <= _half; ++k) {
            const double t = std::abs(static_cast<double>(k) - frac) * kPhases;
            const size_t i = static_cast<size_t>(t);
            const double w = i + 1 < _kernel.size() ? _kernel[i] + (t - static_cast<double>(i)) * (_kernel[i + 1] - _kernel[i]) : 0.0;
            sum += w * _history[static_cast<size_t>(centre + k)];
        }
        out.push_back(static_cast<short>(std::clamp(std::lround(sum), -32768L, 32767L)));
        _position += _step;
    }
    // Keep what the next outputs reach back to.
    const long keep_from = static_cast<long>(std::floor(_position)) - _half;
    // Position and history shift by the same amount, so _position still names the same instant,
    // now between _half and _half + 1.
    if (keep_from > 0) {
        _history.erase(_history.begin(), _history.begin() + keep_from);
        _position -= static_cast<double>(keep_from);
    }
}

}  // namespace zv
