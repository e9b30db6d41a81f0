#include "scripts/speech_module/audio_source.h"

#include <portaudio.h>

#include "scripts/core/errors.h"

namespace zv {

namespace {

class PortAudioInput : public AudioSource {
public:
    PortAudioInput() {
        if (PaError e = Pa_Initialize(); e != paNoError) fail("cannot start PortAudio", e);
        _device = Pa_GetDefaultInputDevice();
        const PaDeviceInfo* info = _device == paNoDevice ? nullptr : Pa_GetDeviceInfo(_device);
        if (!info) {
            Pa_Terminate();
            throw RuntimeError("[Speech Module] there is no default input device");
        }
        _samplerate = static_cast<int>(info->defaultSampleRate);
    }
    ~PortAudioInput() override {
        close();
        Pa_Terminate();
    }

    int default_samplerate() override { return _samplerate; }

    void open(int samplerate, size_t block_frames, Callback callback) override {
        close();
        _callback = std::move(callback);
        PaStreamParameters input{};
        input.device = _device;
        input.channelCount = 1;
        input.sampleFormat = paInt16;
        input.suggestedLatency = Pa_GetDeviceInfo(_device)->defaultLowInputLatency;
        PaError e = Pa_OpenStream(&_stream, &input, nullptr, samplerate, block_frames, paNoFlag, &PortAudioInput::on_block, this);
        if (e == paNoError) {
            e = Pa_StartStream(_stream);
            if (e != paNoError) close();
        } else {
            _stream = nullptr;
        }
        if (e != paNoError) fail("cannot open the input stream", e);
    }

    void close() override {
        if (!_stream) return;
        Pa_AbortStream(_stream);
        Pa_CloseStream(_stream);
        _stream = nullptr;
    }

private:
    [[noreturn]] static void fail(const std::string& what, PaError e) {
        throw RuntimeError("[Speech Module] " + what + ": " + Pa_GetErrorText(e));
    }

    static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* self) {
        std::string status;
        if (flags & paInputOverflow) status = "input overflow";
        if (flags & paInputUnderflow) status += status.empty() ? "input underflow" : ", input underflow";
        if (input) static_cast<PortAudioInput*>(self)->_callback(static_cast<const short*>(input), frames, status);
        return paContinue;
    }

    PaDeviceIndex _device = paNoDevice;
    int _samplerate = 0;
    PaStream* _stream = nullptr;
    Callback _callback;
};

}  // namespace

std::unique_ptr<AudioSource> default_input_device() { return std::make_unique<PortAudioInput>(); }

}  // namespace zv
