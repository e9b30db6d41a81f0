#pragma once
// Takes the room's steady sound (a fan, an air conditioner, a hum) out of the audio the decoders
// hear. Each 10 ms frame's spectrum is multiplied by a Wiener gain per frequency, worked out from
// the room's spectrum, which is learnt from the frames the caller calls the room's. The speech to
// room ratio behind each gain is estimated from the frame before as well as from this one, so a
// gain does not flicker from frame to frame and leaves no warbling tones behind; a gain never
// falls below kLeastGain, so nothing is cut to silence and no sound of the voice is lost whole.
#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace zv {

class RoomFilter {
public:
    // Samples per frame (10 ms at 16000 Hz), and the frames a filtered frame lags behind its input.
    static constexpr size_t kFrame = 160;
    static constexpr size_t kDelay = 2;
    // The least gain at any frequency: the room is made this much quieter at most (-20 dB).
    static constexpr double kLeastGain = 0.1;
    // How much the estimate of a frequency's speech to room ratio keeps of the frame before.
    static constexpr double kSmoothing = 0.98;
    // The room's spectrum is the mean of the last this many of its frames, about (1 s).
    static constexpr double kRoomFrames = 100;
    // Frames of the room heard before its spectrum is used.
    static constexpr int kRoomKnown = 10;

    RoomFilter();
    // Filters one frame of kFrame samples into `out`: the input of kDelay frames before, filtered.
    void frame(const short* in, short* out);
    // The frame written last belongs to the room: its spectrum is learnt.
    void learn_room();
    // Forgets the audio and the room.
    void reset();

private:
    static constexpr size_t kWindow = 3 * kFrame;  // each frame is heard in three windows
    static constexpr size_t kFft = 512;
    static constexpr size_t kBins = kFft / 2 + 1;

    std::array<float, kWindow> _window{};   // the square root of a Hann window
    std::array<float, kWindow> _input{};    // the last kWindow samples
    std::array<float, kWindow> _output{};   // overlap-add of the filtered windows
    std::vector<std::complex<float>> _spectrum = std::vector<std::complex<float>>(kFft);
    std::array<double, kBins> _power{};      // this window's power spectrum
    std::array<double, kBins> _power_before{};  // the window before: centred on the frame written
    std::array<double, kBins> _room{};       // the room's mean power spectrum
    std::array<double, kBins> _speech{};     // the speech power this window kept, per frequency
    int _room_frames = 0;
};

}  // namespace zv
