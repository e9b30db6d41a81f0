#pragma once
// Vosk as the speech engine, from a libvosk.so loaded at run time (it comes without a header).
// It recognises any speech with the folder's model: the commands are matched in what it heard, so
// while dictating an utterance that holds a command in use is that command and is not typed.
#include <string>
#include <vector>

#include "scripts/speech_module/speech_engine.h"

namespace zv {

class VoskEngine : public SpeechEngine {
public:
    // RuntimeError naming the library when it cannot be loaded or lacks a function, and naming
    // the folder when Vosk cannot load a model from it.
    VoskEngine(const std::string& library, const std::string& folder, int samplerate);
    ~VoskEngine() override;
    VoskEngine(const VoskEngine&) = delete;
    VoskEngine& operator=(const VoskEngine&) = delete;

    bool accept_waveform(const short* samples, size_t count) override;
    std::string result() override;
    std::string partial_result() override;
    std::string dictated() override;
    bool in_speech() const override { return _in_speech; }
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override { _commands = commands; }
    void set_dictation(bool) override {}
    void check_command(const std::string&) override {}

    struct Api;

private:
    const Api& _api;
    void* _model = nullptr;
    void* _recogniser = nullptr;
    std::vector<std::string> _commands;
    std::string _final;
    bool _in_speech = false;
};

}  // namespace zv
