#pragma once
// PocketSphinx as the speech engine. A voice activity detector cuts the audio into utterances;
// each whole utterance is then decoded at once, which normalises it by its own cepstral mean
// (no warm-up, the same on any microphone). An utterance is a command only when a grammar of the
// commands in use explains it on its own:
// - the command's words must cover the loud part of the utterance (a grammar otherwise pins a
//   command on a few syllables of a sentence and calls the rest silence);
// - the command's sounds must fit the audio not much worse than free phones do;
// - the same command must come out when the audio is shifted by a few milliseconds.
// While dictating, an utterance that is no command is decoded again with the general language
// model, which is loaded only for as long as dictation is on.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <map>
#include <vector>

#include "scripts/speech_module/speech_engine.h"

struct fe_s;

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
    // RuntimeError when PocketSphinx cannot load the model.
    PocketSphinxEngine(const PocketSphinxModel& model, int samplerate);
    ~PocketSphinxEngine() override;
    PocketSphinxEngine(const PocketSphinxEngine&) = delete;
    PocketSphinxEngine& operator=(const PocketSphinxEngine&) = delete;

    bool accept_waveform(const short* samples, size_t count) override;
    std::string result() override;
    std::string partial_result() override;
    std::string dictated() override { return _dictated; }
    bool in_speech() const override { return _in_speech; }
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override;
    void set_dictation(bool on) override;
    void check_command(const std::string& command) override;

    // Share of the utterance's loud frames that the command's words must cover, and the longest
    // loud stretch (in 10 ms frames) they may leave to silence.
    static constexpr double kMinCoverage = 0.9;
    static constexpr int kMaxUncovered = 12;
    // How far below the loudness of the command's words (dB) a frame still counts as loud.
    static constexpr double kLoudRange = 20;
    // Per frame, how much worse (in PocketSphinx's acoustic score units) the command's path may
    // fit than free phones.
    static constexpr double kRejectMargin = 25;
    // How many times the utterance is decoded again, shifted by a fraction of a frame, and must
    // give the same command.
    static constexpr int kShiftChecks = 2;
    // Silence after speech that ends an utterance, in 10 ms frames.
    static constexpr int kEndSilence = 25;
    // A command is said on its own: an utterance that begins less than this many seconds after the
    // last one ended is the rest of a sentence.
    static constexpr double kMinPause = 0.3;

private:
    struct Decoder;
    void _start_detector();
    void _end_of_utterance();
    std::string _command_of_utterance();
    const std::vector<std::string>& _pronunciations(const std::string& word);

    PocketSphinxModel _model;
    int _samplerate;
    fe_s* _vad = nullptr;
    void* _vad_frames = nullptr;  // scratch output of the detector
    size_t _frame_shift = 0;
    std::unique_ptr<Decoder> _commands_decoder;
    std::unique_ptr<Decoder> _dictation;  // only while dictating
    std::vector<std::string> _commands;
    std::set<std::string> _words_added;
    std::map<std::string, std::vector<std::string>> _dictionary_cache;

    std::vector<short> _audio;   // the current utterance, with a little audio before it
    std::vector<short> _piece;   // samples short of a whole detector frame
    unsigned _noise_state = 1;
    double _noise_filter[3] = {0, 0, 0};
    bool _in_speech = false;
    bool _resumed = false;  // the utterance began right after the last one
    size_t _position = 0;   // samples heard
    std::optional<size_t> _last_end;  // where the last utterance ended
    std::string _final;
    std::string _dictated;
};

}  // namespace zv
