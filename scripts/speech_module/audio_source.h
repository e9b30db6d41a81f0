#pragma once
// The microphone: the default input device, one channel of 16-bit samples delivered in blocks
// on the audio library's own thread. Tests put a source of their own in its place.
#include <functional>
#include <memory>
#include <string>

namespace zv {

class AudioSource {
public:
    // One block of samples; `status` names an overflow or similar condition, empty when none.
    using Callback = std::function<void(const short* samples, size_t count, const std::string& status)>;

    virtual ~AudioSource() = default;
    // The default sample rate of the device, in Hz.
    virtual int default_samplerate() = 0;
    // Starts delivering blocks of `block_frames` samples to `callback` until `close`. RuntimeError
    // when the stream cannot be opened.
    virtual void open(int samplerate, size_t block_frames, Callback callback) = 0;
    // Stops the stream; no callback runs once it returns. Nothing happens when none is open.
    virtual void close() = 0;
};

// The default input device through PortAudio. RuntimeError when there is none.
std::unique_ptr<AudioSource> default_input_device();

}  // namespace zv
