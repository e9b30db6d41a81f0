#include "scripts/speech_module/audio_source.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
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

}  // namespace zv
