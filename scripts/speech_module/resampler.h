#pragma once
// Streams 16-bit audio from a microphone's rate to a speech model's rate: a windowed-sinc
// interpolator whose cut-off lies below the lower of the two Nyquist frequencies, so nothing folds
// back into the band the model hears.
#include <cstddef>
#include <vector>

namespace zv {

class Resampler {
public:
    Resampler(int from_rate, int to_rate);
    // Appends to `out` every output sample that the input heard so far determines.
    void process(const short* samples, size_t count, std::vector<short>& out);
    // Forgets the audio heard so far.
    void reset();
    int from_rate() const { return _from; }
    int to_rate() const { return _to; }

private:
    int _from, _to;
    double _step;                // input samples per output sample
    double _cutoff;              // of the input's Nyquist frequency
    int _half;                   // taps on each side of the output position
    std::vector<float> _kernel;  // one side of the windowed sinc, kPhases entries per input sample
    std::vector<float> _history; // the input that later outputs still need
    double _position = 0;        // of the next output, in input samples from _history's start
};

}  // namespace zv
