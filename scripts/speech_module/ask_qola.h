#pragma once
// The recogniser thread: listens to the microphone on a thread of its own, feeds the audio to the
// speech engine block by block, publishes the phrase heard so far and, while a writer is
// connected, types the text of every utterance that was no voice command into it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scripts/speech_module/audio_source.h"
#include "scripts/speech_module/speech_engine.h"
#include "scripts/speech_module/text_writer.h"
#include "scripts/tools/value.h"

namespace zv {

// How long the microphone may take: to answer a call (look for the device, open or close its
// stream), and to deliver the next block while its stream runs.
struct AudioTimes {
    std::chrono::milliseconds device_answer{3000};
    std::chrono::milliseconds block_gap{3000};
};

class Ask_QOLA : public Recogniser {
public:
    using EngineFactory = std::function<std::unique_ptr<SpeechEngine>(int samplerate)>;
    // Audio comes in blocks of this many seconds at any rate: a slow microphone answers as soon
    // as a fast one.
    static constexpr double kBlockSeconds = 0.1;
    // Samples per block at `samplerate`.
    static size_t block_frames(int samplerate);
    // The engine's rate while no device tells its own.
    static constexpr int kRateWithoutDevice = 16000;

    // Looks for the device for its sample rate, then builds the engine at that rate (at
    // kRateWithoutDevice when there is none); the engine's errors pass.
    Ask_QOLA(std::unique_ptr<AudioSource> audio, EngineFactory make_engine, AudioTimes times = {});
    // Ends the thread and waits for it; a device stuck in a call is not waited for.
    ~Ask_QOLA() override;

    bool get_is_running() override;
    // Begins a run of the recognition thread unless one runs already, and returns at once: the
    // thread finishes a stopping run first. A new run starts afresh: no phrase, no queued audio,
    // no unfinished utterance. The run looks for the microphone again; with none, one that fails,
    // or an engine that cannot be built for its rate, it says once on the console that spoken
    // phrases are off and ends, and the next start tries again.
    void start() override;
    // Returns at once; the run ends after its current step.
    void end() override;
    void connect_to_writer(std::shared_ptr<TextWriter> writer) override;
    void disconnect_from_writer() override;
    // A final phrase stays until it has been read once or the next phrase begins.
    std::string current_phrase() override;
    void set_commands(std::vector<std::string> commands) override;
    // Never waits for the recognition thread, which may be decoding.
    void check_command(const std::string& command) override;

    int samplerate() const { return _samplerate; }

    // The audio callback: queues a copy of the block.
    void _callback(const short* samples, size_t count, const std::string& status);
    // One recognition step: waits a little for the next block and does nothing if none came.
    void _perform_action();
    // The parsed result of the next block, none when no block came within the wait.
    std::optional<Value> _get_current_phrase_dict();

private:
    class Gate;

    // The thread: one run after another, as starts ask for them.
    void _thread_main();
    // One run, from opening the stream to closing it.
    void _run(unsigned run);
    // Whether run `run` is still wanted.
    bool _wanted(unsigned run);
    // Opens the stream into `gate`; why spoken phrases are off when it cannot ("" when it is
    // open, or when the run was ended meanwhile). `answered`: whether the device answered.
    std::string _open_stream(const std::shared_ptr<Gate>& gate, bool& answered, unsigned run);
    // The stream ended by itself.
    void _audio_stopped(const std::string& reason);
    // Tells the engine the commands in use and whether it dictates, when either changed.
    void _apply_commands();

    AudioTimes _times;
    AudioCalls _audio;
    EngineFactory _make_engine;
    std::atomic<int> _samplerate{0};

    std::mutex _q_mutex;
    std::condition_variable _q_ready;
    std::deque<std::vector<short>> _q;
    // While a stream of this recogniser is open: when its last block came, and why it ended
    // by itself, if it did.
    bool _streaming = false;
    std::chrono::steady_clock::time_point _last_block;
    std::optional<std::string> _audio_lost;

    // Used by the recognition thread alone, apart from check_command; replaced under _mutex.
    std::shared_ptr<SpeechEngine> _recogniser;
    std::optional<std::vector<std::string>> _applied_commands;
    std::optional<bool> _applied_dictation;
    std::string _dictated;  // the text of the last final result, for the writer

    std::mutex _mutex;  // what callers change while the thread reads it
    std::string _current_phrase;
    bool _final_unread = false;  // the phrase is a final one that no reader has seen
    std::shared_ptr<TextWriter> _writer;
    std::vector<std::string> _commands;
    std::string _read_command;       // the command a reader saw last, until the next speech
    std::string _dictation_starter;  // while dictating: the command that switched it on

    std::mutex _start_mutex;
    // Under _q_mutex: the run wanted now (counted from 1), whether it runs, and the end of the
    // thread.
    unsigned _run_id = 0;
    std::atomic<bool> _is_running{false};
    bool _closing = false;
    std::thread _thread;
};

}  // namespace zv
