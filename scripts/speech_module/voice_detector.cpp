#include "scripts/speech_module/voice_detector.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {
constexpr int kStretchFrames = 10;  // 100 ms
constexpr size_t kStretches = 30;   // 3 s of history
}  // namespace

VoiceDetector::VoiceDetector(size_t frame_samples) : _frame(frame_samples) {}

void VoiceDetector::reset() {
    _previous = 0;
    _minima.clear();
    _stretch_min = 1e9;
    _stretch_frames = 0;
    _recent.clear();
    _speech = false;
}

double VoiceDetector::floor() const {
    double quietest = _stretch_min;
    for (double m : _minima) quietest = std::min(quietest, m);
    return quietest;
}

bool VoiceDetector::frame(const short* samples) {
    // Energy after pre-emphasis: a hum or a rumble below the voice counts for little.
    double energy = 0;
    for (size_t i = 0; i < _frame; ++i) {
        const double x = samples[i] - 0.97 * _previous;
        _previous = samples[i];
        energy += x * x;
    }
    const double level = 10 * std::log10(energy / static_cast<double>(_frame) + 1);

    _stretch_min = std::min(_stretch_min, level);
    if (++_stretch_frames == kStretchFrames) {
        _minima.push_back(_stretch_min);
        if (_minima.size() > kStretches) _minima.pop_front();
        _stretch_min = 1e9;
        _stretch_frames = 0;
    }
    const double noise = floor();
    const bool loud = level > std::max(noise + kStartAbove, kQuietest);
    _recent.push_back(loud);
    if (_recent.size() > static_cast<size_t>(kOnsetWindow)) _recent.pop_front();
    if (_speech) {
        _speech = level > std::max(noise + kKeepAbove, kQuietest);
    } else {
        _speech = std::count(_recent.begin(), _recent.end(), true) >= kOnsetFrames;
    }
    return _speech;
}

}  // namespace zv
