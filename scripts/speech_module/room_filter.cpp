/*
 * Quietens steady background sound with a windowed FFT, a gain per frequency bin and overlap-add.
 * Each frame() call slides the input on by kFrame, scales the spectrum of the last kWindow samples
 * and adds the result to _output, whose first kFrame samples are then complete. The caller follows
 * it with learn_room() when the frame just written holds only the room. Until kRoomKnown frames
 * are learnt the gain stays 1.
 */
#include "scripts/speech_module/room_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zv {

namespace {

// In-place radix-2 FFT of a power-of-two length; `inverse` leaves out the 1/n.
void fft(std::vector<std::complex<float>>& a, bool inverse) {
    const size_t n = a.size();
    // Puts the elements in bit-reversed order: j is i with its bits mirrored, so for n = 8 index 1
    // swaps with 4. The test i < j keeps a pair from being swapped back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const std::complex<float> step(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        for (size_t i = 0; i < n; i += len) {
            std::complex<float> w(1, 0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<float> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

RoomFilter::RoomFilter() {
    // Analysis and synthesis both take the square root of a periodic Hann window: together a Hann
    // window, whose copies a third of its length apart add up to 1.5 everywhere.
    for (size_t i = 0; i < kWindow; ++i)
        _window[i] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kWindow)));
}

void RoomFilter::reset() {
    _input.fill(0);
    _output.fill(0);
    _power.fill(0);
    _power_before.fill(0);
    _room.fill(0);
    _speech.fill(0);
    _room_frames = 0;
}

void RoomFilter::frame(const short* in, short* out) {
    std::copy(_input.begin() + kFrame, _input.end(), _input.begin());
    for (size_t i = 0; i < kFrame; ++i) _input[kWindow - kFrame + i] = in[i];
    std::fill(_spectrum.begin(), _spectrum.end(), std::complex<float>(0, 0));
    for (size_t i = 0; i < kWindow; ++i) _spectrum[i] = _input[i] * _window[i];
    fft(_spectrum, false);
    _power_before = _power;
    const bool known = _room_frames >= kRoomKnown;
    for (size_t k = 0; k < kBins; ++k) {
        _power[k] = std::norm(_spectrum[k]);
        double gain = 1;
        if (known) {
            // The floor avoids a division by zero in a bin where the room has no power.
            const double room = std::max(_room[k], 1e-3);
            const double now = std::max(_power[k] / room - 1, 0.0);
            // A sudden rise counts for little at first: with room 1, power 10 and no speech kept
            // before, the ratio is 0.02 * 9 = 0.18 and the gain about 0.15.
            const double ratio = kSmoothing * _speech[k] / room + (1 - kSmoothing) * now;
            gain = std::max(ratio / (1 + ratio), kLeastGain);
        }
        _speech[k] = gain * gain * _power[k];
        _spectrum[k] *= static_cast<float>(gain);
        // The mirrored half must stay the conjugate of this one for the inverse transform to be
        // real; bins 0 and kFft / 2 have no separate mirror.
        if (k > 0 && k < kFft / 2) _spectrum[kFft - k] = std::conj(_spectrum[k]);
    }
    fft(_spectrum, true);
    const float scale = 1.0f / (static_cast<float>(kFft) * 1.5f);
    for (size_t i = 0; i < kWindow; ++i) _output[i] += _spectrum[i].real() * _window[i] * scale;
    for (size_t i = 0; i < kFrame; ++i)
        out[i] = static_cast<short>(std::clamp(std::lround(_output[i]), -32768L, 32767L));
    std::copy(_output.begin() + kFrame, _output.end(), _output.begin());
    std::fill(_output.end() - kFrame, _output.end(), 0.0f);
}

void RoomFilter::learn_room() {
    ++_room_frames;
    // A plain mean up to kRoomFrames, then each new frame weighs 1/100 and older ones fade.
    const double share = 1 / std::min(static_cast<double>(_room_frames), kRoomFrames);
    for (size_t k = 0; k < kBins; ++k) _room[k] += (_power_before[k] - _room[k]) * share;
}

}  // namespace zv
