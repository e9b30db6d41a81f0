/*
 * Makes and measures 16-bit mono test audio. Speech, effects and recordings go through external
 * programs and come back by way of sox_samples, with temporary files carrying the input where
 * needed; noise, mixing and levels are computed here directly. The random sources have fixed or
 * given seeds, so results repeat from run to run.
 */
#include "tests/support/speech_audio.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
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
    // mkstemp replaces the X's in `path` itself and creates the file, which reserves the name
    // after the descriptor is closed.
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
    // Order matters to sox: format options apply to the file named after them, so the input comes
    // first, then the output format, "-" for standard output, and the effects last.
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
    // A failure leaves `samples` empty instead of throwing at once, so the temporary file is
    // removed first.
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
    // The "s" suffix makes sox count samples, not seconds: 16000 samples give "trim 0 16000s".
    std::vector<std::string> all = effects;
    // Reverberation rings on after the input ends; keep the input's length.
    all.insert(all.end(), {"trim", "0", std::to_string(samples.size()) + "s"});
    std::optional<Samples> result = sox_samples(input, samplerate, all);
    fs::remove(raw);
    // Effects that shorten the sound also end here, since trim cannot lengthen it.
    if (!result || result->size() != samples.size()) throw std::runtime_error("sox failed to apply its effects");
    return *result;
}

Samples silence(double seconds, int samplerate) {
    // A quiet room rather than digital zeros, whose energy has no logarithm.
    Samples samples(static_cast<size_t>(seconds * samplerate));
    unsigned state = 12345;
    for (auto& s : samples) {
        state = state * 1103515245u + 12345u;
        // The remainder is 0 to 8, so samples run from -4 to 4; the fixed starting state gives the
        // same noise each time.
        s = static_cast<short>(static_cast<int>((state >> 16) % 9) - 4);
    }
    return samples;
}

void append(Samples& to, const Samples& more) { to.insert(to.end(), more.begin(), more.end()); }

void write_raw(const fs::path& file, const Samples& samples) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

const std::vector<std::string>& development_voices() {
    static const std::vector<std::string> voices = {"en-us", "en-gb", "en-gb-scotland", "en-029"};
    return voices;
}

double speech_level(const Samples& samples, int samplerate) {
    // 10 ms is 160 samples at 16000 Hz; a partial frame at the end is left out.
    const size_t frame = static_cast<size_t>(samplerate / 100);
    std::vector<double> energies;
    for (size_t at = 0; at + frame <= samples.size(); at += frame) {
        double e = 0;
        for (size_t i = at; i < at + frame; ++i) e += static_cast<double>(samples[i]) * samples[i];
        energies.push_back(e / static_cast<double>(frame));
    }
    // Sound shorter than one frame has no level to measure and gives 0.
    if (energies.empty()) return 0;
    const double loudest = *std::max_element(energies.begin(), energies.end());
    double sum = 0;
    size_t n = 0;
    // 40 dB is a factor of 10000 in energy: with a loudest frame of 1000000, frames of 100 and
    // above count, and pauses do not pull the level down.
    for (double e : energies)
        if (e * 1e4 >= loudest) sum += e, ++n;
    // The small term keeps the logarithm finite: all-zero samples give -90 dB.
    return 10 * std::log10(sum / static_cast<double>(n) + 1e-9);
}

void add_pink_noise(Samples& to, double level, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    // The filter's memory from sample to sample. The scale below turns decibels into amplitude:
    // level 40 means an RMS of 100, so the noise is multiplied by about 33.3.
    double b[7] = {0, 0, 0, 0, 0, 0, 0};
    // Paul Kellet's filter: about 3 times the white noise's RMS.
    const double scale = std::pow(10, level / 20) / 3;
    for (auto& s : to) {
        const double w = white(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        // Set after the sum, so b[6] adds the previous sample's white noise, not the current
        // one's.
        b[6] = w * 0.115926;
        // Clamped because a sum outside the 16-bit range would wrap to the opposite sign as a loud
        // click.
        s = static_cast<short>(std::clamp(std::lround(s + pink * scale), -32768L, 32767L));
    }
}

void mix_in(Samples& to, const Samples& other, double gain) {
    // Without this, the remainder below would divide by zero.
    if (other.empty()) return;
    // A gain of -20 dB scales `other` by 0.1, and 0 dB leaves it as it is.
    const double scale = std::pow(10, gain / 20);
    for (size_t i = 0; i < to.size(); ++i)
        to[i] = static_cast<short>(std::clamp(std::lround(to[i] + other[i % other.size()] * scale), -32768L, 32767L));
}

Samples development_recordings(int samplerate) {
    const fs::path data = "/usr/share/pocketsphinx/test/data";
    Samples out;
    // Raw files have no header, so their own format is spelled out, with a rate of 16000 whatever
    // `samplerate` asks for; a WAV file describes itself.
    const std::vector<std::string> raw = {"-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16", "-c", "1", "-L"};
    for (const char* name : {"cards/001.wav", "goforward.raw", "cards/002.wav", "numbers.raw", "cards/003.wav",
                             "something.raw", "cards/004.wav", "cards/005.wav"}) {
        const fs::path file = data / name;
        // One missing file discards what was gathered so far, so a partial installation counts as
        // none.
        if (!fs::exists(file)) return {};
        std::vector<std::string> input = file.extension() == ".raw" ? raw : std::vector<std::string>{};
        input.push_back(file.string());
        if (auto samples = sox_samples(input, samplerate)) append(out, *samples);
    }
    return out;
}

}  // namespace zv::test
