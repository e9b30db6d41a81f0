#pragma once
// Speech for tests: espeak-ng says a text, sox turns it into 16-bit mono samples at any rate.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::test {

using Samples = std::vector<short>;

// `text` in espeak-ng's `voice`, at `samplerate` Hz: the same samples on every call. Throws when
// espeak-ng or sox fails.
Samples spoken(const std::string& text, int samplerate, const std::string& voice = "en-us");
// `samples` through sox's `effects` ("reverb", "50", ...), as the same number of samples at the
// same rate: the same on every call. Throws when sox fails.
Samples with_effects(const Samples& samples, int samplerate, const std::vector<std::string>& effects);
// What sox makes of `input` (a file, its format options before it): samples at `samplerate` after
// `effects`, the same on every call; none when sox fails.
std::optional<Samples> sox_samples(const std::vector<std::string>& input, int samplerate,
                                   const std::vector<std::string>& effects = {});
// A new empty file in the temporary directory, its name beginning with `prefix`; the caller
// removes it.
std::string temp_file(const std::string& prefix);
// Faint noise, as a microphone in a quiet room gives.
Samples silence(double seconds, int samplerate);
void append(Samples& to, const Samples& more);
// Raw little-endian samples, as the ALSA file device plays them.
void write_raw(const std::filesystem::path& file, const Samples& samples);

// The development speakers' espeak-ng voices, for tests: the speech accuracy benchmark holds the
// other speakers out, and no test may use them.
const std::vector<std::string>& development_voices();

// The level (dB of 16-bit samples) of `samples` over its sound: the RMS of the 10 ms frames within
// 40 dB of the loudest.
double speech_level(const Samples& samples, int samplerate);
// Adds pink noise at `level` dB (RMS), the same for the same seed: a fan, an air conditioner.
void add_pink_noise(Samples& to, double level, unsigned seed);
// Adds `other` to `to`, over and over from its start, scaled by `gain` dB.
void mix_in(Samples& to, const Samples& other, double gain);
// The recorded people of the development set (Debian's pocketsphinx-testdata: cards/ and
// goforward.raw, numbers.raw, something.raw) one after another at `samplerate`; none when the
// package is missing.
Samples development_recordings(int samplerate);

}  // namespace zv::test
