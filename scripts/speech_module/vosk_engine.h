#pragma once
// Vosk as the speech engine, from a libvosk.so loaded at run time (it comes without a header).
// It recognises any speech with the folder's model, at the microphone's own rate. An utterance is
// a command only when its whole text is a command in use, said after a pause; anything else is
// text, typed while dictating, command words and all. Dictated utterances that follow each other
// within the dictation pause are typed as one.
#include <string>
#include <vector>

#include "scripts/speech_module/speech_engine.h"

namespace zv {

class VoskEngine : public SpeechEngine {
public:
    // RuntimeError naming the library when it cannot be loaded or lacks a function, and naming
    // the folder when Vosk cannot load a model from it.
    VoskEngine(const std::string& library, const std::string& folder, int samplerate, double dictation_pause);
    ~VoskEngine() override;
    VoskEngine(const VoskEngine&) = delete;
    VoskEngine& operator=(const VoskEngine&) = delete;

    bool accept_waveform(const short* samples, size_t count) override;
    std::string result() override;
    std::string partial_result() override;
    std::string dictated() override { return _dictated; }
    bool in_speech() const override { return _in_speech || !_pending.empty(); }
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override { _commands = commands; }
    void set_dictation(bool on) override;
    void check_command(const std::string&) override {}

    struct Api;

private:
    const Api& _api;
    void* _model = nullptr;
    void* _recogniser = nullptr;
    size_t _pause;  // samples
    std::vector<std::string> _commands;
    bool _dictating = false;
    bool _in_speech = false;
    std::string _pending;     // dictated text whose sentence may go on
    size_t _since_text = 0;   // samples since the last utterance with text ended
    std::string _final;
    std::string _dictated;
};

}  // namespace zv
