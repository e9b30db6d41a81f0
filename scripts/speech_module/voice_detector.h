#pragma once
// Tells the user's speech from the room, one 10 ms frame at a time. Two levels stand under it:
// - the quiet floor, the quietest stretch of the last few seconds: speech that goes on without a
//   pause never raises it, so a long sentence stays speech however long it lasts;
// - the background, what the room sounds like while the user is not talking: a fan, a television,
//   another person across the room. Speech must rise clearly above its loud moments too, so a
//   steady noise or a talker well below the user is background, and the user's words are a
//   stretch of their own with pauses around them.
// The background is learnt from every frame except the user's likely speech: short stretches
// (which may be a command or a reply) and, while dictating, every stretch. A long run of speech
// outside dictation is learnt too: a talker who goes on and on is the room.
#include <cstddef>
#include <deque>
#include <vector>

namespace zv {

class VoiceDetector {
public:
    // A frame counts as speech this far (dB) above the quiet floor; once speech has begun, a
    // little less keeps it going.
    static constexpr double kStartAbove = 11;
    static constexpr double kKeepAbove = 8;
    // And this far (dB) above the background's loud moments (its kBackgroundShare percentile).
    static constexpr double kStartOverBackground = 6;
    static constexpr double kKeepOverBackground = 3;
    static constexpr double kBackgroundShare = 0.8;
    // How much of the room the background remembers, in 10 ms frames (5 s).
    static constexpr size_t kBackgroundFrames = 500;
    // Speech shorter than this (10 ms frames) may be the user's: it stays out of the background.
    static constexpr size_t kUserStretchFrames = 200;
    // And never below this level (dB of 16-bit samples): a digitally silent microphone has no floor.
    static constexpr double kQuietest = 36;
    // Speech begins with this many speech frames among the last kOnsetWindow.
    static constexpr int kOnsetFrames = 4;
    static constexpr int kOnsetWindow = 6;

    // `frame_samples`: samples in one 10 ms frame.
    explicit VoiceDetector(size_t frame_samples);
    // Whether the frame is speech.
    bool frame(const short* samples);
    // While dictating, every stretch is the user's and stays out of the background.
    void set_dictating(bool on) { _dictating = on; }
    // The quiet floor now, in dB.
    double floor() const;
    // The level (dB) that the background's loud moments reach; the quiet floor before it is known.
    double background() const { return _background; }
    // How far (dB) the background's loud moments lie above its quiet ones (its kBackgroundShare
    // and 1 - kBackgroundShare percentiles): small for a fan, large for a voice; none before known.
    double background_spread() const { return _spread; }
    // The last frame's level, in dB.
    double level() const { return _level; }
    void reset();

private:
    void _learn(double level);

    size_t _frame;
    short _previous = 0;
    bool _dictating = false;
    double _level = 0;
    // Quietest frame of each 100 ms stretch, the last few seconds of them.
    std::deque<double> _minima;
    double _stretch_min = 1e9;
    int _stretch_frames = 0;
    std::deque<bool> _recent;  // the last kOnsetWindow frames: above the start level
    bool _speech = false;
    // Frames of the run of speech under way (from its onset window), not yet learnt or left out.
    std::vector<double> _run;
    bool _in_run = false;
    bool _run_is_room = false;  // the run went on too long to be the user's
    size_t _quiet_run = 0;      // quiet frames since the run's last speech
    std::deque<double> _learnt;  // the background's frames, newest last
    std::vector<double> _sorting;  // _learnt sorted in part; kept, so working it out allocates nothing
    double _background = -1e9;
    double _spread = 1e9;
    int _since_update = 0;
};

}  // namespace zv
