#pragma once
// Where speech is the user's and what it is, for every engine. The microphone's audio is brought
// to the decoder's rate; the voice detector marks the user's speech in each 10 ms frame, over the
// room's noise and a faint talker; speech frames with short gaps between them make a stretch.
// - A stretch said on its own, with a pause before it and one after it, is checked as a command
//   (command_check): a breath is such a pause, while dictating too.
// - Everything else is text: stretches join into a line until a pause of the dictation pause, or
//   a command said after a breath. While dictating, the line is decoded as its audio arrives,
//   piece by piece, a piece beginning at each stretch said after a breath, so a command's piece is
//   left out and no word before or after it is.
// - A line that runs long ends at its next pause between stretches, never inside a word.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripts/speech_module/command_check.h"
#include "scripts/speech_module/resampler.h"
#include "scripts/speech_module/room_filter.h"
#include "scripts/speech_module/speech_engine.h"
#include "scripts/speech_module/voice_detector.h"

namespace zv {

class PhraseSegmenter : public SpeechEngine {
public:
    // Quiet before a stretch that makes it a stretch said on its own, in 10 ms frames.
    static constexpr int kPauseBefore = 25;
    // Quiet after speech that ends a stretch, in 10 ms frames: a command acts this long after it.
    static constexpr int kEndSilence = 30;
    // While dictating, what is said is text: a command is a stretch followed by kDictatedEndSilence
    // of quiet, more than the breath at a comma (up to about 0.7 s); speech after a shorter breath
    // leaves the stretch before it text and begins one of its own.
    static constexpr int kDictatedEndSilence = 75;
    // Quiet after which the stretch is checked, in 10 ms frames, while the rest of kEndSilence
    // arrives; the result counts only if the quiet lasts.
    static constexpr int kCheckAfter = 15;
    // A longer stretch is no command (10 ms frames): a sentence, only ever text; a shorter one is
    // a click or a breath.
    static constexpr int kMaxCommandFrames = 400;
    static constexpr int kMinCommandFrames = 20;
    // The decoders hear the audio without the room's steady sound once the room is loud, within
    // kFilteredBelow dB of the user's voice, and steady, its loud and quiet moments within
    // kSteadyRoom dB of each other: a fan, not a voice. In a quiet room the filter would take
    // more of the voice than of the room.
    static constexpr double kFilteredBelow = 22;
    static constexpr double kSteadyRoom = 6;
    // Speech this far (dB) below a stretch's loud frames is another voice or the room: a pause to
    // the stretch; a voice kLouderVoice above them begins a stretch of its own. A stretch's loud
    // frames are its loudest less kPeakToLoud.
    static constexpr double kVoiceRange = 20;
    static constexpr double kLouderVoice = 12;
    static constexpr double kPeakToLoud = 6;
    // A dictated line this long (10 ms frames) ends at the end of its next stretch.
    static constexpr int kLongLine = 1500;

    // `samplerate`: the microphone's; `dictation_pause`: seconds of quiet that end a line.
    PhraseSegmenter(std::unique_ptr<SpeechDecoder> decoder, int samplerate, double dictation_pause);

    bool accept_waveform(const short* samples, size_t count) override;
    std::string result() override;
    std::string partial_result() override;
    std::string dictated() override { return _dictated; }
    bool in_speech() const override { return _in_stretch; }
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override;
    void set_dictation(bool on) override;
    void check_command(const std::string& command) override { _decoder->check_command(command); }

    SpeechDecoder& decoder() { return *_decoder; }

private:
    // `heard`: the microphone's frame, for the voice detector; `filtered`: the same without the
    // room's steady sound, for the decoders when the room calls for it.
    void _frame(const short* heard, const short* filtered);
    CommandVerdict _check_stretch();
    bool _may_be_command() const;
    // The user's level now: that of the loudest stretch of late; none before any.
    std::optional<double> _user_level();
    void _begin_stretch();
    // `pause_after`: the stretch was followed by a pause, and may be a command.
    void _end_stretch(bool pause_after = true);
    // Ends the line under way: `command` was said after it ("" when it ended at a pause).
    void _end_line(const std::string& command);
    void _feed_piece(const short* audio, size_t count);

    std::unique_ptr<SpeechDecoder> _decoder;
    int _line_pause;  // 10 ms frames
    Resampler _resampler;
    VoiceDetector _detector;
    RoomFilter _filter;
    std::deque<short> _heard;  // the frames the filter still holds, as heard
    bool _filtering = false;   // the decoders hear the filtered audio
    std::vector<std::string> _commands;
    bool _dictating = false;

    std::vector<short> _resampled;
    std::vector<short> _piece_samples;  // samples short of a whole frame
    unsigned _noise_state = 1;
    double _noise_filter[3] = {0, 0, 0};

    std::deque<short> _recent;        // the last frames, for the lead-in of a stretch
    std::vector<short> _stretch;      // the stretch under way: lead-in, speech and quiet since
    std::vector<char> _speech;        // per frame of _stretch: the user's speech
    std::vector<double> _levels;      // per frame of _stretch: its level, dB
    std::deque<double> _recent_levels;
    bool _in_stretch = false;
    int _quiet = 1 << 20;             // frames since the last speech frame
    int _pause_before = 0;            // quiet before the stretch under way, in frames
    double _top = 0;                  // the level of the stretch's loud frames, dB
    bool _alone = false;              // the stretch under way was said after a pause
    int _stretch_frames = 0;          // from the stretch's first frame to its last speech frame
    std::optional<CommandVerdict> _early;
    long _clock = 0;                  // frames heard
    // The loud level of each stretch of the last kUserMemory frames, and the frame it ended at.
    std::deque<std::pair<long, double>> _stretch_levels;

    bool _line_open = false;
    int _line_frames = 0;
    bool _piece_open = false;
    std::string _line;                // the words of the line's pieces so far

    bool _completed = false;
    std::string _final;
    std::string _dictated;
};

}  // namespace zv
