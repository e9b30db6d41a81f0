#pragma once
// The microphone: the default input device, one channel of 16-bit samples delivered in blocks
// on the audio library's own thread. Tests put a source of their own in its place.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace zv {

class AudioSource {
public:
    // One block of samples; `status` names an overflow or similar condition, empty when none.
    using Callback = std::function<void(const short* samples, size_t count, const std::string& status)>;
    // The stream ended by itself (an error, the device gone), with the reason.
    using Stopped = std::function<void(const std::string& reason)>;

    virtual ~AudioSource() = default;
    // Looks for the default input device afresh, so that one plugged in since the last look is
    // found: its default sample rate in Hz, none when there is no device.
    virtual std::optional<int> find() = 0;
    // Starts delivering blocks of `block_frames` samples of the device found last to `callback`
    // until `close`; `stopped` is called at most once, when the stream ends without `close`.
    // RuntimeError when the stream cannot be opened.
    virtual void open(int samplerate, size_t block_frames, Callback callback, Stopped stopped) = 0;
    // Stops the stream; no callback runs once it returns. Nothing happens when none is open.
    virtual void close() = 0;
};

// The default input device through PortAudio.
std::unique_ptr<AudioSource> default_input_device();

// Runs the calls into one audio source on a thread of its own, one at a time in the order given,
// and lets a caller wait for its call only while the device answers: a device can block in any
// call (one whose driver waits for data, a busy one), and nobody may hang with it. A caller gives
// up once one call has run for the bound since it asked; that call goes on, and the calls after
// it run once it has returned.
class AudioCalls {
public:
    using Call = std::function<void(AudioSource&)>;

    AudioCalls(std::unique_ptr<AudioSource> source, std::chrono::milliseconds bound);
    // Waits for the calls still queued while the device answers them; a thread stuck in a call
    // finishes them, and lets go of the source, on its own.
    ~AudioCalls();
    AudioCalls(const AudioCalls&) = delete;
    AudioCalls& operator=(const AudioCalls&) = delete;

    // Whether `call` returned before a call ran for the bound since now and before `give_up`
    // held (looked at now and then). Rethrows its error.
    bool run(Call call, const std::function<bool()>& give_up = {});
    // Queues `call` without waiting for it.
    void post(Call call);

private:
    struct State;
    std::future<void> _enqueue(Call call);
    // The call under way has run for longer than the bound since `since`. Under the state's lock.
    bool _stuck(std::chrono::steady_clock::time_point since) const;

    std::shared_ptr<State> _state;
    std::chrono::milliseconds _bound;
    std::thread _thread;
};

}  // namespace zv
