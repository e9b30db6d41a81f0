#include "tests/support/speech_audio.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace zv::test {

Samples spoken(const std::string& text, int samplerate, const std::string& voice) {
    std::string wav = (fs::temp_directory_path() / "zv-speech-XXXXXX").string();
    const int fd = mkstemp(wav.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    std::string raw;
    // -R: otherwise sox dithers the resampled audio with a random seed, and a test could pass on
    // one run and fail on the next.
    const bool ok = run_program({"espeak-ng", "-v", voice, "-w", wav, text}) == 0 &&
                    run_program({"sox", "-R", "-q", wav, "-t", "raw", "-r", std::to_string(samplerate), "-e",
                                 "signed-integer", "-b", "16", "-c", "1", "-L", "-"},
                                &raw) == 0;
    fs::remove(wav);
    if (!ok || raw.empty()) throw std::runtime_error("espeak-ng or sox failed to say '" + text + "'");
    Samples samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

Samples with_effects(const Samples& samples, int samplerate, const std::vector<std::string>& effects) {
    std::string raw = (fs::temp_directory_path() / "zv-effects-XXXXXX").string();
    const int fd = mkstemp(raw.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    write_raw(raw, samples);
    const std::vector<std::string> format = {"-r", std::to_string(samplerate), "-e", "signed-integer", "-b", "16",
                                             "-c", "1", "-L"};
    std::vector<std::string> args = {"sox", "-R", "-q", "-t", "raw"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(raw);
    args.insert(args.end(), {"-t", "raw"});
    args.insert(args.end(), format.begin(), format.end());
    args.push_back("-");
    args.insert(args.end(), effects.begin(), effects.end());
    // Reverberation rings on after the input ends; keep the input's length.
    args.insert(args.end(), {"trim", "0", std::to_string(samples.size()) + "s"});
    std::string out;
    const bool ok = run_program(args, &out) == 0;
    fs::remove(raw);
    if (!ok || out.size() != samples.size() * 2) throw std::runtime_error("sox failed to apply its effects");
    Samples result(samples.size());
    std::memcpy(result.data(), out.data(), out.size());
    return result;
}

Samples silence(double seconds, int samplerate) {
    // A quiet room rather than digital zeros, whose energy has no logarithm.
    Samples samples(static_cast<size_t>(seconds * samplerate));
    unsigned state = 12345;
    for (auto& s : samples) {
        state = state * 1103515245u + 12345u;
        s = static_cast<short>(static_cast<int>((state >> 16) % 9) - 4);
    }
    return samples;
}

void append(Samples& to, const Samples& more) { to.insert(to.end(), more.begin(), more.end()); }

void write_raw(const fs::path& file, const Samples& samples) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

const std::vector<std::string>& english_voices() {
    static const std::vector<std::string> voices = {"en-us", "en-gb", "en-gb-scotland", "en-gb-x-rp", "en-029",
                                                    "en-us+f3"};
    return voices;
}

}  // namespace zv::test
