/*
 * Feeds samples to ALSA's default capture device through a FIFO, in real time. The constructor
 * writes the .asoundrc that names the FIFO and points HOME at its folder before it starts the
 * feeder thread; the destructor joins that thread, then puts HOME back. Atomic flags link the two
 * sides: playing_ lets the feeder open the FIFO, stop_ ends its loops and played_ tells that the
 * samples have run out.
 */
#include "tests/support/alsa_microphone.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zv::test {

AlsaFileMicrophone::AlsaFileMicrophone(const fs::path& folder, Samples samples, int samplerate, size_t block_frames,
                                       bool playing)
    : fifo_(folder / "microphone.fifo"),
      samples_(std::move(samples)),
      samplerate_(samplerate),
      block_frames_(block_frames),
      playing_(playing) {
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    std::ofstream(folder / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
                                        << "  infile \"" << fifo_.string() << "\"\n  format \"raw\"\n}\n";
    if (const char* home = std::getenv("HOME")) {
        had_home_ = true;
        // Copied, because setenv may invalidate the pointer getenv gave.
        previous_home_ = home;
    }
    setenv("HOME", folder.c_str(), 1);
    // A reader that closes the FIFO must not end the process.
    signal(SIGPIPE, SIG_IGN);
    feeder_ = std::thread(&AlsaFileMicrophone::feed, this);
}

AlsaFileMicrophone::~AlsaFileMicrophone() {
    stop_ = true;
    feeder_.join();
    if (had_home_)
        setenv("HOME", previous_home_.c_str(), 1);
    else
        unsetenv("HOME");
}

void AlsaFileMicrophone::feed() {
    const Samples quiet = silence(static_cast<double>(block_frames_) / samplerate_, samplerate_);
    const auto period = std::chrono::duration<double>(static_cast<double>(block_frames_) / samplerate_);
    while (!stop_) {
        // Each time a reader opens the device (PortAudio also opens it to look at it) the audio
        // starts from the beginning.
        const int fd = playing_ ? open(fifo_.c_str(), O_WRONLY | O_NONBLOCK) : -1;
        // Without a reader a non-blocking open for writing fails at once, so this loop keeps
        // seeing stop_.
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Blocking again, so a full pipe makes write wait instead of failing.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const auto start = std::chrono::steady_clock::now();
        for (size_t block = 0; !stop_; ++block) {
            const size_t at = block * block_frames_;
            // Starting from quiet pads a short last block: with 2500 samples in blocks of 1000,
            // block 2 holds 500 samples and 500 of noise, and block 3 sets played_.
            Samples chunk = quiet;
            if (at < samples_.size())
                std::copy(samples_.begin() + at, samples_.begin() + std::min(samples_.size(), at + block_frames_),
                          chunk.begin());
            else
                played_ = true;
            const auto bytes = static_cast<ssize_t>(chunk.size() * sizeof(short));
            if (write(fd, chunk.data(), static_cast<size_t>(bytes)) != bytes) break;  // the reader went away
            // Deadlines count from `start`, so the delays of single blocks do not add up.
            std::this_thread::sleep_until(start + period * static_cast<double>(block + 1));
        }
        close(fd);
    }
}

}  // namespace zv::test
