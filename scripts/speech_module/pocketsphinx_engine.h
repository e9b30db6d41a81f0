#pragma once
// PocketSphinx as the speech engine. The microphone's audio is brought to the model's own rate;
// a voice detector cuts it into stretches of speech, and stretches that follow each other without
// a real pause make one phrase, so no speech between phrases is dropped.
// A phrase is a command only when its first stretch, said after a pause and followed by one, is
// explained by a grammar of the commands in use on its own:
// - the command's words must cover the loud part of the stretch (a grammar otherwise pins a
//   command on a few syllables of a sentence and calls the rest silence);
// - over the command's own frames, its sounds must fit the audio not much worse than free phones
//   do, so a short command is held to the same standard per sound as a long one;
// - no other command may come close to it;
// - its sounds must fit clearly better than a loop of the language's everyday words.
// While dictating, every phrase that is no command is decoded with the general language model as
// its audio arrives, and ends at a sentence's pause, not at a comma's.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scripts/speech_module/resampler.h"
#include "scripts/speech_module/speech_engine.h"
#include "scripts/speech_module/voice_detector.h"

namespace zv {

// The files of a PocketSphinx model folder.
struct PocketSphinxModel {
    std::string acoustic_model;  // a folder holding "mdef"
    std::string dictionary;      // *.dict
    std::string language_model;  // the word model, *.lm.bin
    std::string phone_model;     // *-phone.lm.bin; empty when the folder has none
};

// The model in `folder`, or none when the folder lacks one of the first three.
std::optional<PocketSphinxModel> find_pocketsphinx_model(const std::string& folder);

// A word's pronunciations as the dictionary gives them, then the same without the "r" that
// non-rhotic English (British, Australian, ...) does not say: "start" is also S T AA T.
std::vector<std::string> pronunciations_with_non_rhotic(const std::vector<std::string>& pronunciations);

class PocketSphinxEngine : public SpeechEngine {
public:
    // The rate the model's features are made at; any microphone's audio is brought to it.
    static constexpr int kModelRate = 16000;

    // `dictation_pause`: seconds of quiet that end a dictated phrase. RuntimeError when
    // PocketSphinx cannot load the model.
    PocketSphinxEngine(const PocketSphinxModel& model, int samplerate, double dictation_pause);
    ~PocketSphinxEngine() override;
    PocketSphinxEngine(const PocketSphinxEngine&) = delete;
    PocketSphinxEngine& operator=(const PocketSphinxEngine&) = delete;

    bool accept_waveform(const short* samples, size_t count) override;
    std::string result() override;
    std::string partial_result() override;
    std::string dictated() override { return _dictated; }
    bool in_speech() const override { return _phrase_open; }
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override;
    void set_dictation(bool on) override;
    // Safe beside the recognition thread: it reads the dictionary alone.
    void check_command(const std::string& command) override;

    // Where the last completed phrase lies in the stream, in samples of the microphone since the
    // last reset: from the audio kept before its first sound to where it was ended.
    std::pair<size_t, size_t> last_phrase() const { return _last_phrase; }
    // Grammars built so far: one per set of commands ever in use, and one for each such set
    // without one of its commands.
    size_t grammars() const { return _grammars.size(); }

    // What the check of the last stretch that could be a command measured.
    struct StretchCheck {
        std::string decoded;        // the grammar's best command, "" when none
        double coverage = 0;        // share of the loud frames in the command's words
        int uncovered = 0;          // longest loud run left out, in frames
        double phone_margin = 0;    // per word frame: the command's fit less that of free phones
        double runner_up = 0;       // per word frame: the command's score less that of the next command
        double everyday_margin = 0;   // the command's fit less that of everyday words, over the stretch
        double frames_per_phone = 0;
        int word_frames = 0;
        std::string verdict;        // the command, or why there is none
    };
    const StretchCheck& last_check() const { return _check; }

    // Share of the stretch's loud frames that the command's words must cover, and the longest
    // loud run (in 10 ms frames) they may leave to silence.
    static constexpr double kMinCoverage = 0.85;
    static constexpr int kMaxUncovered = 15;
    // How far below the loudness of the command's words (dB) a frame still counts as loud.
    static constexpr double kLoudRange = 20;
    // Per frame of the command's words, how much worse (in PocketSphinx's acoustic score units)
    // the command may fit than free phones.
    static constexpr double kRejectMargin = 55;
    // Per frame of the command's words, how much worse the best path through the command may
    // score than the best through the other commands in use (it can, where the search pruned).
    static constexpr double kRunnerUpMargin = -4;
    // The longest a command's sounds may take on average, in 10 ms frames per phone: a command
    // pinned on a whole sentence stretches its few sounds far beyond anyone's pace.
    static constexpr double kMaxFramesPerPhone = 16;
    // How much better (acoustic score units, over the whole stretch) the command's sounds must fit
    // than the best string of everyday words.
    static constexpr double kEverydayMargin = 700;
    // Quiet after speech that ends a stretch, in 10 ms frames: a command acts this long after it.
    static constexpr int kEndSilence = 30;
    // Quiet after which the stretch is checked, in 10 ms frames, while the rest of kEndSilence arrives.
    static constexpr int kCheckAfter = 15;
    // Quiet that ends a phrase while not dictating, in 10 ms frames: speech that resumes sooner
    // is the rest of a sentence, not a command said on its own.
    static constexpr int kPhrasePause = 55;

private:
    struct Decoder;
    void _frame(const short* frame);
    void _begin_phrase();
    // Ends the phrase under way: as `command`, or as text when it is empty.
    void _end_phrase(const std::string& command);
    std::string _command_of_stretch();
    // The loop of everyday words, less the words of `commands`, that a command must fit better than.
    const std::string& _everyday_loop_for(const std::vector<std::string>& commands);
    void _feed_dictation();
    const std::string& _grammar_for(const std::vector<std::string>& commands);

    PocketSphinxModel _model;
    int _samplerate;
    int _dictation_pause;  // 10 ms frames
    Resampler _resampler;
    VoiceDetector _detector;
    std::unique_ptr<Decoder> _commands_decoder;
    std::unique_ptr<Decoder> _dictation;  // only while dictating
    std::vector<std::string> _commands;
    std::string _search;  // the grammar of _commands
    std::map<std::vector<std::string>, std::string> _grammars;
    std::map<std::vector<std::string>, std::string> _everyday_loops;  // by the commands' words
    std::string _everyday_search;
    std::set<std::string> _words_added;

    std::vector<short> _resampled;
    std::vector<short> _piece;    // samples short of a whole frame
    std::vector<short> _audio;    // the phrase under way, with a little audio before it
    size_t _fed = 0;              // of _audio, what the dictation decoder has heard
    bool _dictating_phrase = false;  // the dictation decoder is in the phrase
    unsigned _noise_state = 1;
    double _noise_filter[3] = {0, 0, 0};
    size_t _position = 0;         // model-rate samples heard since the last reset
    size_t _phrase_start = 0;     // of the audio kept for the phrase
    bool _phrase_open = false;
    bool _stretch_open = false;
    int _stretches = 0;
    int _quiet = 0;               // frames since the last speech frame
    std::optional<std::string> _early_command;  // checked before the stretch's quiet was over
    std::pair<size_t, size_t> _last_phrase{0, 0};
    StretchCheck _check;
    std::string _final;
    std::string _dictated;
};

}  // namespace zv
