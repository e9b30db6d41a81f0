/*
 * Lets tests drive speech recognition without a device or a model. FakeMicrophone::say passes a
 * block to the callback given to open; once such a block reaches FakeEngine::accept_waveform, it
 * decides what result and partial_result then report as JSON. Calls on the engine are noted in the
 * shared EngineLog under the log's mutex, while the microphone has its own mutex and one condition
 * variable, used both for holding calls and for waiting on the stream.
 */
#include "tests/speech_module/speech_fakes.h"

#include <chrono>
#include <thread>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_text.h"

namespace zv::test {

bool FakeEngine::accept_waveform(const short* samples, size_t) {
    std::lock_guard lock(log_->mutex);
    ++log_->blocks;
    if (log_->fail_next_block) {
        // Cleared before the throw, so a single block fails; that block is still counted in
        // blocks.
        log_->fail_next_block = false;
        throw RuntimeError("engine failure");
    }
    // Audio that no test scripted (a real device's) is silence.
    if (samples[0] < 0 || static_cast<size_t>(samples[0]) >= log_->script.size()) {
        // final_ keeps its old value here: with last_ empty, dictated gives an empty string and
        // in_speech gives false either way.
        last_.clear();
        return false;
    }
    const ScriptedResult& r = log_->script[static_cast<size_t>(samples[0])];
    last_ = r.text;
    final_ = r.final;
    return r.final;
}

std::string FakeEngine::result() {
    std::string out = "{\"text\": ";
    json_append_string(out, last_);
    return out + "}";
}

std::string FakeEngine::partial_result() {
    std::string out = "{\"partial\": ";
    json_append_string(out, last_);
    return out + "}";
}

void FakeEngine::reset() {
    std::lock_guard lock(log_->mutex);
    ++log_->resets;
}

void FakeEngine::set_commands(const std::vector<std::string>& commands) {
    std::lock_guard lock(log_->mutex);
    log_->commands.push_back(commands);
}

void FakeEngine::set_dictation(bool on) {
    std::lock_guard lock(log_->mutex);
    log_->dictation.push_back(on);
}

void FakeEngine::check_command(const std::string& command) {
    std::lock_guard lock(log_->mutex);
    // Matches substrings, not whole words: with "mod" listed, "next mode" is refused too.
    for (const auto& word : log_->unknown_words)
        if (command.find(word) != std::string::npos) throw ValueError("unknown word '" + word + "'");
}

// The caller must already hold mutex_ through this lock. Waiting gives the mutex up, so hold,
// release and wait_held can run meanwhile; with no hold in force the call passes straight through.
void FakeMicrophone::held_call(std::unique_lock<std::mutex>& lock) {
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    --held_;
}

std::optional<int> FakeMicrophone::find() {
    std::unique_lock lock(mutex_);
    held_call(lock);
    if (!present) return std::nullopt;
    return samplerate ? samplerate.load() : samplerate_;
}

void FakeMicrophone::open(int, size_t block_frames, Callback callback, Stopped stopped) {
    std::unique_lock lock(mutex_);
    held_call(lock);
    // Read after the hold, so a test can set the flag while the call is held and still have it
    // refused.
    if (refuse_open) throw RuntimeError("cannot open the input stream: no device");
    callback_ = std::move(callback);
    stopped_ = std::move(stopped);
    block_frames_ = block_frames;
    ++opened;
    changed_.notify_all();
}

void FakeMicrophone::close() {
    std::unique_lock lock(mutex_);
    held_call(lock);
    callback_ = nullptr;
    stopped_ = nullptr;
    changed_.notify_all();
}

bool FakeMicrophone::say(short result) {
    std::lock_guard lock(mutex_);
    if (!callback_) return false;
    std::vector<short> block(block_frames_, 0);
    block[0] = result;
    // Runs with mutex_ held, so a close on another thread waits for the block to be delivered, and
    // the callback must not call this object's locking methods.
    callback_(block.data(), block.size(), "");
    return true;
}

void FakeMicrophone::break_off(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (stopped_) stopped_(reason);
    callback_ = nullptr;
    stopped_ = nullptr;
}

bool FakeMicrophone::is_open() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
}

bool FakeMicrophone::wait_open(bool open) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return static_cast<bool>(callback_) == open; });
}

void FakeMicrophone::hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeMicrophone::release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
}

bool FakeMicrophone::wait_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > 0; });
}

void RecordingWriter::type_write(const std::string& phrase) {
    if (fail) throw RuntimeError("typing failed");
    std::lock_guard lock(mutex_);
    typed_.push_back(phrase);
}

std::vector<std::string> RecordingWriter::typed() {
    std::lock_guard lock(mutex_);
    return typed_;
}

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // Tested only after done has failed, so a condition that already holds returns true
        // without sleeping.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zv::test
