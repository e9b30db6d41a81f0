#pragma once
// PocketSphinx as a speech decoder. A stretch is decoded with a grammar of the commands in use,
// and again with free phones, with the other commands and with a loop of the language's everyday
// words, so the command check can weigh how well the command explains the audio against other
// explanations. While dictating, the line is decoded with the general language model as its
// audio arrives.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scripts/speech_module/command_check.h"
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

// A word's pronunciations as the dictionary gives them, then the same without the "r" that
// non-rhotic English (British, Australian, ...) does not say: "start" is also S T AA T.
std::vector<std::string> pronunciations_with_non_rhotic(const std::vector<std::string>& pronunciations);

class PocketSphinxEngine : public SpeechDecoder {
public:
    // RuntimeError when PocketSphinx cannot load the model.
    explicit PocketSphinxEngine(const PocketSphinxModel& model);
    ~PocketSphinxEngine() override;
    PocketSphinxEngine(const PocketSphinxEngine&) = delete;
    PocketSphinxEngine& operator=(const PocketSphinxEngine&) = delete;

    void set_commands(const std::vector<std::string>& commands) override;
    // Safe beside the recognition thread: it reads the dictionary alone.
    void check_command(const std::string& command) override;
    std::unique_ptr<StretchFit> fit(const short* audio, size_t count) override;
    void set_dictation(bool on) override;
    void dictate(const short* audio, size_t count) override;
    std::string end_piece() override;

    // Grammars built so far: one per set of commands ever in use, and one for each such set
    // without one of its commands.
    size_t grammars() const { return _grammars.size(); }

private:
    struct Decoder;
    class Fit;
    // The loop of everyday words, less the words of `commands`, that a command must fit better than.
    const std::string& _everyday_loop_for(const std::vector<std::string>& commands);
    const std::string& _grammar_for(const std::vector<std::string>& commands);

    PocketSphinxModel _model;
    std::unique_ptr<Decoder> _commands_decoder;
    std::unique_ptr<Decoder> _dictation;  // only while dictating
    bool _in_piece = false;
    std::vector<std::string> _commands;
    std::string _search;  // the grammar of _commands
    std::map<std::vector<std::string>, std::string> _grammars;
    std::map<std::vector<std::string>, std::string> _everyday_loops;  // by the commands' words
    std::string _everyday_search;
    std::set<std::string> _words_added;
};

}  // namespace zv
