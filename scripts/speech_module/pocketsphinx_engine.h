#pragma once
// PocketSphinx as the speech engine. Voice commands are decoded against a grammar of exactly
// the commands in use, which recognises them far better than the general language model; the
// general model serves dictation. A grammar forces every utterance onto some command, so a
// phone-loop decoder listens alongside and an utterance that the grammar explains much worse
// than free phones is rejected.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripts/speech_module/speech_engine.h"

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
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override;
    void check_command(const std::string& command) override;

    // Per frame, how much worse the sounds of the grammar's best path may fit the audio than the
    // phone loop's before the utterance counts as no command. Set on espeak-ng's voices: it kept
    // 60 of 62 right commands and rejected 20 of 29 other sentences.
    static constexpr double kRejectMargin = 20;

private:
    struct Decoder;
    void _start_utterance();
    void _end_utterance();
    bool _grammar_active() const { return !_commands.empty(); }

    std::unique_ptr<Decoder> _words;
    std::unique_ptr<Decoder> _phones;  // null without a phone model
    std::vector<std::string> _commands;
    bool _heard = false;  // the current utterance has had speech
    std::string _final;
};

}  // namespace zv
