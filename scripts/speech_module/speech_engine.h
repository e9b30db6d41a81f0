#pragma once
// The recognition engine behind the recogniser thread. The model folder decides which one runs:
// PocketSphinx for a folder with an acoustic model, a dictionary and a word language model,
// Vosk for anything else.
#include <memory>
#include <string>
#include <vector>

namespace zv {

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Feeds one block of 16-bit mono samples; true when the block completed an utterance.
    virtual bool accept_waveform(const short* samples, size_t count) = 0;
    // After a completed utterance: {"text": <command>}, the voice command in use that the whole
    // utterance was, "" when it was none. The engine alone decides this.
    virtual std::string result() = 0;
    // During an utterance: {"partial": ""}; a command is known only once its utterance has ended.
    virtual std::string partial_result() = 0;
    // After a completed utterance while dictating: the text to type, "" when the utterance was a
    // voice command or nothing was understood. A dictated utterance ends at a sentence's pause.
    virtual std::string dictated() = 0;
    // An utterance has begun and not yet completed.
    virtual bool in_speech() const = 0;
    // Forgets any unfinished utterance: what follows is heard as a stream that begins there.
    virtual void reset() = 0;
    // The voice commands in use, for the utterances that end from now on; they are listened for
    // while dictating too. What is heard depends on the samples alone, not on when this is called.
    virtual void set_commands(const std::vector<std::string>& commands) = 0;
    // Dictation on or off: an engine may load what dictation alone needs here, and free it.
    virtual void set_dictation(bool on) = 0;
    // ValueError naming a word of `command` that the engine cannot recognise.
    virtual void check_command(const std::string& command) = 0;
};

// The speech model folder and the Vosk library the program uses, fixed when the speech
// package loads.
struct SpeechModelFiles {
    std::string folder;
    std::string vosk_library;
};

// Loads the engine for the folder at the microphone's `samplerate`; `dictation_pause`: seconds of
// quiet that end a dictated utterance. RuntimeError naming the folder or the library when neither
// can be loaded.
// An engine's result, {"<name>": "<value>"}, as recognisers write it.
std::string result_json(const char* name, const std::string& value);

std::unique_ptr<SpeechEngine> open_speech_engine(const SpeechModelFiles& files, int samplerate, double dictation_pause);

}  // namespace zv
