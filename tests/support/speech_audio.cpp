#include "tests/support/speech_audio.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace zv::test {

namespace {
// 16-bit little-endian mono samples at `samplerate`, as sox names them.
std::vector<std::string> raw_format(int samplerate) {
    return {"-t", "raw", "-r", std::to_string(samplerate), "-e", "signed-integer", "-b", "16", "-c", "1", "-L"};
}
}  // namespace

std::string temp_file(const std::string& prefix) {
    std::string path = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    const int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return path;
}

std::optional<Samples> sox_samples(const std::vector<std::string>& input, int samplerate,
                                   const std::vector<std::string>& effects) {
    // -R: otherwise sox dithers the resampled audio with a random seed, and a test could pass on
    // one run and fail on the next.
    std::vector<std::string> args = {"sox", "-R", "-q"};
    args.insert(args.end(), input.begin(), input.end());
    const std::vector<std::string> format = raw_format(samplerate);
    args.insert(args.end(), format.begin(), format.end());
    args.push_back("-");
    args.insert(args.end(), effects.begin(), effects.end());
    std::string raw;
    if (run_program(args, &raw) != 0) return std::nullopt;
    Samples samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

Samples spoken(const std::string& text, int samplerate, const std::string& voice) {
    const std::string wav = temp_file("zv-speech");
    std::optional<Samples> samples;
    if (run_program({"espeak-ng", "-v", voice, "-w", wav, text}) == 0) samples = sox_samples({wav}, samplerate);
    fs::remove(wav);
    if (!samples || samples->empty()) throw std::runtime_error("espeak-ng or sox failed to say '" + text + "'");
    return *samples;
}

Samples with_effects(const Samples& samples, int samplerate, const std::vector<std::string>& effects) {
    const std::string raw = temp_file("zv-effects");
    write_raw(raw, samples);
    std::vector<std::string> input = raw_format(samplerate);
    input.push_back(raw);
    std::vector<std::string> all = effects;
    // Reverberation rings on after the input ends; keep the input's length.
    all.insert(all.end(), {"trim", "0", std::to_string(samples.size()) + "s"});
    std::optional<Samples> result = sox_samples(input, samplerate, all);
    fs::remove(raw);
    if (!result || result->size() != samples.size()) throw std::runtime_error("sox failed to apply its effects");
    return *result;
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
