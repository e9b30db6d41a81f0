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

// Voices that read English differently enough to stand for different speakers.
const std::vector<std::string>& english_voices();

}  // namespace zv::test
