#include "scripts/speech_module/voice_detector.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {
constexpr int kStretchFrames = 10;  // 100 ms
constexpr size_t kStretches = 30;   // 3 s of history
// Quiet that ends a run of speech, in frames: the gaps between words belong to it.
constexpr size_t kRunGap = 30;
// Frames of background needed before it counts, and how often it is worked out again.
constexpr size_t kBackgroundKnown = 50;
constexpr int kUpdateEvery = 10;
}  // namespace

VoiceDetector::VoiceDetector(size_t frame_samples) : _frame(frame_samples) {}

void VoiceDetector::reset() {
    _previous = 0;
    _level = 0;
    _minima.clear();
    _stretch_min = 1e9;
    _stretch_frames = 0;
    _recent.clear();
    _speech = false;
    _run.clear();
    _in_run = false;
    _run_is_room = false;
    _quiet_run = 0;
    _learnt.clear();
    _background = -1e9;
    _spread = 1e9;
    _since_update = 0;
}

double VoiceDetector::floor() const {
    double quietest = _stretch_min;
    for (double m : _minima) quietest = std::min(quietest, m);
    return quietest;
}

void VoiceDetector::_learn(double level) {
    _learnt.push_back(level);
    if (_learnt.size() > kBackgroundFrames) _learnt.pop_front();
    if (++_since_update < kUpdateEvery || _learnt.size() < kBackgroundKnown) return;
    _since_update = 0;
    std::vector<double>& levels = _sorting;
    levels.assign(_learnt.begin(), _learnt.end());
    const auto at = levels.begin() + static_cast<long>(kBackgroundShare * static_cast<double>(levels.size() - 1));
    std::nth_element(levels.begin(), at, levels.end());
    _background = *at;
    const auto low = levels.begin() + static_cast<long>((1 - kBackgroundShare) * static_cast<double>(levels.size() - 1));
    std::nth_element(levels.begin(), low, at);
    _spread = _background - *low;
}

bool VoiceDetector::frame(const short* samples) {
    // Energy after pre-emphasis: a hum or a rumble below the voice counts for little.
    double energy = 0;
    for (size_t i = 0; i < _frame; ++i) {
        const double x = samples[i] - 0.97 * _previous;
        _previous = samples[i];
        energy += x * x;
    }
    _level = 10 * std::log10(energy / static_cast<double>(_frame) + 1);

    _stretch_min = std::min(_stretch_min, _level);
    if (++_stretch_frames == kStretchFrames) {
        _minima.push_back(_stretch_min);
        if (_minima.size() > kStretches) _minima.pop_front();
        _stretch_min = 1e9;
        _stretch_frames = 0;
    }
    const double noise = floor();
    const double start = std::max({noise + kStartAbove, _background + kStartOverBackground, kQuietest});
    const double keep = std::max({noise + kKeepAbove, _background + kKeepOverBackground, kQuietest});
    _recent.push_back(_level > start);
    if (_recent.size() > static_cast<size_t>(kOnsetWindow)) _recent.pop_front();
    if (_speech)
        _speech = _level > keep;
    else
        _speech = std::count(_recent.begin(), _recent.end(), true) >= kOnsetFrames;

    // The background learns each frame once its run's fate is known: the last kOnsetWindow
    // frames wait, as speech that begins now began with them.
    _run.push_back(_level);
    size_t quiet = 0;
    if (_speech) {
        _quiet_run = 0;
        _in_run = true;
    } else {
        quiet = ++_quiet_run;
    }
    if (!_in_run) {
        while (_run.size() > static_cast<size_t>(kOnsetWindow)) {
            _learn(_run.front());
            _run.erase(_run.begin());
        }
    } else if (_run_is_room || (!_dictating && _run.size() - std::min(quiet, _run.size()) >= kUserStretchFrames)) {
        // Speech that goes on this long, outside dictation, is the room's.
        _run_is_room = true;
        for (double l : _run) _learn(l);
        _run.clear();
    } else if (quiet >= kRunGap) {
        // A short stretch ended: it may have been the user's, and is left out; the quiet after
        // it is the room's.
        _run.erase(_run.begin(), _run.end() - static_cast<long>(std::min(quiet, _run.size())));
        for (double l : _run) _learn(l);
        _run.clear();
    }
    if (quiet >= kRunGap) {
        _in_run = false;
        _run_is_room = false;
    }
    return _speech;
}

}  // namespace zv
