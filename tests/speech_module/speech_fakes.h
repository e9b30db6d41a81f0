#pragma once
// Stand-ins for the microphone and the speech engine, behind the interfaces the real ones
// implement. A block's first sample picks the engine's scripted result for it; blocks past the
// script are silence.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "scripts/speech_module/audio_source.h"
#include "scripts/speech_module/speech_engine.h"
#include "scripts/speech_module/text_writer.h"

namespace zv::test {

struct ScriptedResult {
    bool final;
    std::string text;
};

// What the fake engine saw; shared with the test after the recogniser took the engine.
struct EngineLog {
    std::mutex mutex;
    std::vector<ScriptedResult> script;
    int blocks = 0;
    int resets = 0;
    std::vector<std::vector<std::string>> commands;  // every set_commands call
    std::vector<bool> dictation;                     // every set_dictation call
    std::vector<std::string> unknown_words;          // check_command refuses these
    bool fail_next_block = false;
};

class FakeEngine : public SpeechEngine {
public:
    explicit FakeEngine(std::shared_ptr<EngineLog> log) : log_(std::move(log)) {}
    bool accept_waveform(const short* samples, size_t) override;
    std::string result() override;
    std::string partial_result() override;
    // The text of a final result is dictated; a partial result with text is an utterance under way.
    std::string dictated() override { return final_ ? last_ : ""; }
    bool in_speech() const override { return !final_ && !last_.empty(); }
    void reset() override;
    void set_commands(const std::vector<std::string>& commands) override;
    void set_dictation(bool on) override;
    void check_command(const std::string& command) override;

private:
    std::shared_ptr<EngineLog> log_;
    std::string last_;
    bool final_ = false;
};

class FakeMicrophone : public AudioSource {
public:
    explicit FakeMicrophone(int samplerate = 16000) : samplerate_(samplerate) {}
    std::optional<int> find() override;
    void open(int samplerate, size_t block_frames, Callback callback, Stopped stopped) override;
    void close() override;
    // Delivers one block whose first sample is `result`, the index of the scripted result; false
    // when no stream is open.
    bool say(short result);
    // The stream ends by itself, as on a device error.
    void break_off(const std::string& reason);
    bool is_open();
    // Waits until the stream is open (or closed); false after 10 s.
    bool wait_open(bool open);
    // Holds every call that begins from now until `release`, as a device that waits.
    void hold();
    void release();
    // Waits until a call is being held; false after 10 s.
    bool wait_held();

    std::atomic<bool> present{true};  // find sees the device
    std::atomic<int> samplerate{0};   // the device's rate: the constructor's when 0
    std::atomic<bool> refuse_open{false};
    std::atomic<int> opened{0};

private:
    void held_call(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    Callback callback_;
    Stopped stopped_;
    size_t block_frames_ = 0;
    int samplerate_;
    bool holding_ = false;
    int held_ = 0;  // calls waiting in hold
};

// Collects what the recogniser types.
class RecordingWriter : public TextWriter {
public:
    void type_write(const std::string& phrase) override;
    std::vector<std::string> typed();
    bool fail = false;

private:
    std::mutex mutex_;
    std::vector<std::string> typed_;
};

// Polls `done` until it holds or 10 s passed.
bool eventually(const std::function<bool()>& done);

}  // namespace zv::test
