#pragma once
// A microphone for tests of the real audio path: while it lives, ALSA's default capture device
// of this process (HOME points at a folder with an .asoundrc) is a `file` device that reads a
// FIFO, and a thread of its own writes the samples into the FIFO at the pace a microphone
// delivers them, one block at a time, then faint noise until it goes away. A plain file would
// be read as fast as the reader can, and past its end the device returns garbage.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/speech_audio.h"

namespace zv::test {

class AlsaFileMicrophone {
public:
    // `block_frames`: what the stream reads at a time (each write fills one read whole). Not
    // `playing`: a reader waits in its open, as for a device that does not answer, until `play`.
    AlsaFileMicrophone(const std::filesystem::path& folder, Samples samples, int samplerate, size_t block_frames,
                       bool playing = true);
    ~AlsaFileMicrophone();
    AlsaFileMicrophone(const AlsaFileMicrophone&) = delete;
    AlsaFileMicrophone& operator=(const AlsaFileMicrophone&) = delete;

    // Every sample has been written once.
    bool played() const { return played_; }
    void play() { playing_ = true; }

private:
    void feed();

    std::filesystem::path fifo_;
    Samples samples_;
    int samplerate_;
    size_t block_frames_;
    std::string previous_home_;
    bool had_home_ = false;
    std::atomic<bool> playing_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> played_{false};
    std::thread feeder_;
};

}  // namespace zv::test
