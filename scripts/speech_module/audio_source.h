#pragma once
// The microphone: the default input device, one channel of 16-bit samples delivered in blocks
// on the audio library's own thread. Tests put a source of their own in its place.
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

}  // namespace zv
