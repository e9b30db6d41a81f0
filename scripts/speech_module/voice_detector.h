#pragma once
// Tells speech from quiet, one 10 ms frame at a time. The room's noise floor is the quietest
// stretch of the last few seconds, so it follows a fan or a window opened, but running speech,
// which always has quieter moments between its sounds, never raises it: speech that goes on
// without a pause stays speech however long it lasts.
#include <cstddef>
#include <deque>

namespace zv {

class VoiceDetector {
public:
    // A frame counts as speech this far (dB) above the noise floor; once speech has begun, a
    // little less keeps it going.
    static constexpr double kStartAbove = 11;
    static constexpr double kKeepAbove = 8;
    // And never below this level (dB of 16-bit samples): a digitally silent microphone has no floor.
    static constexpr double kQuietest = 36;
    // Speech begins with this many speech frames among the last kOnsetWindow.
    static constexpr int kOnsetFrames = 4;
    static constexpr int kOnsetWindow = 6;

    // `frame_samples`: samples in one 10 ms frame.
    explicit VoiceDetector(size_t frame_samples);
    // Whether the frame is speech.
    bool frame(const short* samples);
    // The noise floor now, in dB.
    double floor() const;
    void reset();

private:
    size_t _frame;
    short _previous = 0;
    // Quietest frame of each 100 ms stretch, the last few seconds of them.
    std::deque<double> _minima;
    double _stretch_min = 1e9;
    int _stretch_frames = 0;
    std::deque<bool> _recent;  // the last kOnsetWindow frames: above the start level
    bool _speech = false;
};

}  // namespace zv
