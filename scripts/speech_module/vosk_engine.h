#pragma once
// Vosk as a speech decoder, from a libvosk.so loaded at run time (it comes without a header).
// It decodes any speech with the folder's model: a stretch is a command only when Vosk's words
// for the whole of it are the command's words; while dictating, the line's pieces are decoded as
// their audio arrives.
#include <memory>
#include <string>
#include <vector>

#include "scripts/speech_module/command_check.h"
#include "scripts/speech_module/speech_engine.h"

namespace zv {

class VoskEngine : public SpeechDecoder {
public:
    // RuntimeError naming the library when it cannot be loaded or lacks a function, and naming
    // the folder when Vosk cannot load a model from it.
    VoskEngine(const std::string& library, const std::string& folder);
    ~VoskEngine() override;
    VoskEngine(const VoskEngine&) = delete;
    VoskEngine& operator=(const VoskEngine&) = delete;

    void set_commands(const std::vector<std::string>& commands) override { _commands = commands; }
    void check_command(const std::string&) override {}
    std::unique_ptr<StretchFit> fit(const short* audio, size_t count) override;
    void set_dictation(bool on) override;
    void dictate(const short* audio, size_t count) override;
    std::string end_piece() override;

    struct Api;

private:
    // Everything `recogniser` heard in `audio` and before, its utterance ended.
    std::string _decode(void* recogniser, const short* audio, size_t count);

    const Api& _api;
    void* _model = nullptr;
    void* _recogniser = nullptr;  // for stretches
    void* _dictation = nullptr;   // for the pieces of a line, while dictating
    std::string _piece;            // words of the piece under way that Vosk has ended already
    std::vector<std::string> _commands;
};

}  // namespace zv
