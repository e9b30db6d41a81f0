#include "scripts/speech_module/audio_source.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "scripts/core/errors.h"

namespace zv {

namespace {

// ALSA and JACK print pages of their own probing (cards that are not there, a JACK server that
// does not run) when PortAudio lists the devices; what matters reaches us as PortAudio's errors.
void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack(const char*) {}

void quiet_audio_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&ignore_alsa);
        jack_set_error_function(&ignore_jack);
        jack_set_info_function(&ignore_jack);
    });
}

class PortAudioInput : public AudioSource {
public:
    ~PortAudioInput() override {
        close();
        if (_initialized) Pa_Terminate();
    }

    std::optional<int> find() override {
        close();
        // PortAudio lists the devices when it starts: start it again to see the ones there now.
        if (_initialized) {
            Pa_Terminate();
            _initialized = false;
        }
        quiet_audio_libraries();
        if (PaError e = Pa_Initialize(); e != paNoError) fail("cannot start PortAudio", e);
        _initialized = true;
        _device = Pa_GetDefaultInputDevice();
        const PaDeviceInfo* info = _device == paNoDevice ? nullptr : Pa_GetDeviceInfo(_device);
        if (!info) {
            _device = paNoDevice;
            return std::nullopt;
        }
        return static_cast<int>(info->defaultSampleRate);
    }

    void open(int samplerate, size_t block_frames, Callback callback, Stopped stopped) override {
        close();
        if (_device == paNoDevice) throw RuntimeError("there is no microphone");
        _callback = std::move(callback);
        _stopped = std::move(stopped);
        PaStreamParameters input{};
        input.device = _device;
        input.channelCount = 1;
        input.sampleFormat = paInt16;
        input.suggestedLatency = Pa_GetDeviceInfo(_device)->defaultLowInputLatency;
        PaError e = Pa_OpenStream(&_stream, &input, nullptr, samplerate, block_frames, paNoFlag, &PortAudioInput::on_block, this);
        if (e == paNoError) {
            e = Pa_SetStreamFinishedCallback(_stream, &PortAudioInput::on_finished);
            if (e == paNoError) e = Pa_StartStream(_stream);
            if (e != paNoError) close();
        } else {
            _stream = nullptr;
        }
        if (e != paNoError) fail("cannot open the input stream", e);
    }

    void close() override {
        if (!_stream) return;
        // PortAudio reports our own stop as the stream's end too.
        _closing = true;
        Pa_AbortStream(_stream);
        Pa_CloseStream(_stream);
        _stream = nullptr;
        _closing = false;
    }

private:
    [[noreturn]] static void fail(const std::string& what, PaError e) { throw RuntimeError(what + ": " + Pa_GetErrorText(e)); }

    static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* self) {
        std::string status;
        if (flags & paInputOverflow) status = "input overflow";
        if (flags & paInputUnderflow) status += status.empty() ? "input underflow" : ", input underflow";
        if (input) static_cast<PortAudioInput*>(self)->_callback(static_cast<const short*>(input), frames, status);
        return paContinue;
    }

    // PortAudio's stream thread ends on a device error too (a microphone unplugged).
    static void on_finished(void* data) {
        auto* self = static_cast<PortAudioInput*>(data);
        if (!self->_closing) self->_stopped("the input stream ended");
    }

    bool _initialized = false;
    PaDeviceIndex _device = paNoDevice;
    PaStream* _stream = nullptr;
    std::atomic<bool> _closing{false};
    Callback _callback;
    Stopped _stopped;
};

}  // namespace

std::unique_ptr<AudioSource> default_input_device() { return std::make_unique<PortAudioInput>(); }

struct AudioCalls::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::packaged_task<void()>> queue;
    // Since when the call under way runs; none while the thread waits for one.
    std::optional<std::chrono::steady_clock::time_point> busy_since;
    bool closing = false;
    bool finished = false;  // the source is gone and the thread returns
    std::unique_ptr<AudioSource> source;
};

namespace {
// How often a waiting caller looks whether to give up.
constexpr auto kLook = std::chrono::milliseconds(20);
}  // namespace

AudioCalls::AudioCalls(std::unique_ptr<AudioSource> source, std::chrono::milliseconds bound)
    : _state(std::make_shared<State>()), _bound(bound) {
    _state->source = std::move(source);
    _thread = std::thread([state = _state] {
        std::unique_lock lock(state->mutex);
        auto busy = [&](auto&& call) {
            state->busy_since = std::chrono::steady_clock::now();
            lock.unlock();
            call();
            lock.lock();
            state->busy_since.reset();
            state->changed.notify_all();
        };
        while (true) {
            state->changed.wait(lock, [&] { return !state->queue.empty() || state->closing; });
            if (state->queue.empty()) break;
            std::packaged_task<void()> task = std::move(state->queue.front());
            state->queue.pop_front();
            busy(task);
        }
        // The source goes here too: letting go of a device may block as well.
        busy([&] { state->source.reset(); });
        state->finished = true;
        state->changed.notify_all();
    });
}

AudioCalls::~AudioCalls() {
    bool finished;
    {
        std::unique_lock lock(_state->mutex);
        _state->closing = true;
        _state->changed.notify_all();
        const auto since = std::chrono::steady_clock::now();
        while (!(finished = _state->finished) && !_stuck(since)) _state->changed.wait_for(lock, kLook);
    }
    if (finished)
        _thread.join();
    else
        _thread.detach();  // it holds the state and the source until its call returns
}

bool AudioCalls::_stuck(std::chrono::steady_clock::time_point since) const {
    return _state->busy_since && std::chrono::steady_clock::now() - std::max(since, *_state->busy_since) > _bound;
}

std::future<void> AudioCalls::_enqueue(Call call) {
    std::packaged_task<void()> task([call = std::move(call), source = _state->source.get()] { call(*source); });
    std::future<void> done = task.get_future();
    std::lock_guard lock(_state->mutex);
    _state->queue.push_back(std::move(task));
    _state->changed.notify_all();
    return done;
}

bool AudioCalls::run(Call call, const std::function<bool()>& give_up) {
    const auto asked = std::chrono::steady_clock::now();
    std::future<void> done = _enqueue(std::move(call));
    // Calls queued before this one may run first, as long as the device answers them.
    while (done.wait_for(kLook) != std::future_status::ready) {
        if (give_up && give_up()) return false;
        std::lock_guard lock(_state->mutex);
        if (_stuck(asked)) return false;
    }
    done.get();
    return true;
}

void AudioCalls::post(Call call) { _enqueue(std::move(call)); }

}  // namespace zv
