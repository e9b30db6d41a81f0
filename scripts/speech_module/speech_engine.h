#pragma once
// The recognition engine behind the recogniser thread: a phrase segmenter that decides what is a
// command and what is dictated text, over a decoder that the model folder decides: PocketSphinx
// for a folder with an acoustic model, a dictionary and a word language model, Vosk for anything
// else.
#include <memory>
#include <string>
#include <vector>

namespace zv {

class StretchFit;

// The recogniser's view of speech: audio in, voice commands and dictated lines out. One
// implementation, the phrase segmenter, decides for every engine.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // Feeds one block of 16-bit mono samples; true when the block completed a phrase: a voice
    // command, or speech that ended with a pause and was none.
    virtual bool accept_waveform(const short* samples, size_t count) = 0;
    // After a completed phrase: {"text": <command>}, the voice command in use that was said, ""
    // when none was.
    virtual std::string result() = 0;
    // Between phrases: {"partial": ""}; a command is known only once its pause has begun.
    virtual std::string partial_result() = 0;
    // After a completed phrase while dictating: the line to type, "" when there is none.
    virtual std::string dictated() = 0;
    // A stretch of speech has begun and not yet ended.
    virtual bool in_speech() const = 0;
    // Forgets any unfinished speech: what follows is heard as a stream that begins there.
    virtual void reset() = 0;
    // The voice commands in use, for the speech that ends from now on; they are listened for
    // while dictating too. What is heard depends on the samples alone, not on when this is called.
    virtual void set_commands(const std::vector<std::string>& commands) = 0;
    // Dictation on or off: an engine may load what dictation alone needs here, and free it.
    virtual void set_dictation(bool on) = 0;
    // ValueError naming a word of `command` that the engine cannot recognise.
    virtual void check_command(const std::string& command) = 0;
};

// What an engine does: it decodes, at kRate, what the phrase segmenter hands it.
class SpeechDecoder {
public:
    static constexpr int kRate = 16000;
    virtual ~SpeechDecoder() = default;
    // The commands in use; check_command has passed for each.
    virtual void set_commands(const std::vector<std::string>& commands) = 0;
    // ValueError naming a word of `command` that the decoder cannot recognise. Safe beside the
    // recognition thread.
    virtual void check_command(const std::string& command) = 0;
    // How the commands in use fit a stretch of speech; valid until the next call.
    virtual std::unique_ptr<StretchFit> fit(const short* audio, size_t count) = 0;
    // Dictation on or off: what dictation alone needs is loaded and freed here.
    virtual void set_dictation(bool on) = 0;
    // More audio of the piece of a dictated line under way; the first call begins a piece.
    virtual void dictate(const short* audio, size_t count) = 0;
    // Ends the piece under way: its words, "" when there was none.
    virtual std::string end_piece() = 0;
};

// The speech model folder and the Vosk library the program uses, fixed when the speech
// package loads.
struct SpeechModelFiles {
    std::string folder;
    std::string vosk_library;
};

// An engine's result, {"<name>": "<value>"}, as recognisers write it.
std::string result_json(const char* name, const std::string& value);

// The decoder for the folder; RuntimeError naming the folder or the library when neither can be
// loaded.
std::unique_ptr<SpeechDecoder> open_speech_decoder(const SpeechModelFiles& files);
// The phrase segmenter over that decoder, for a microphone at `samplerate`; `dictation_pause`:
// seconds of quiet that end a dictated line.
std::unique_ptr<SpeechEngine> open_speech_engine(const SpeechModelFiles& files, int samplerate, double dictation_pause);

}  // namespace zv
