#include "scripts/speech_module/pocketsphinx_engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_text.h"

namespace fs = std::filesystem;

namespace zv {

namespace {

constexpr const char* kCommandSearch = "commands";
constexpr const char* kPhoneSearch = "phones";
constexpr const char* kDictationSearch = "words";
// Audio kept before the detector notices speech: it notices a soft start late.
constexpr double kLeadSeconds = 0.4;
// A longer utterance is decoded as it stands.
constexpr double kMaxUtteranceSeconds = 20;
#ifdef _WIN32
constexpr const char* kNoFile = "NUL";
#else
constexpr const char* kNoFile = "/dev/null";
#endif

// The smallest power of two that holds one 25.6 ms analysis window at the rate.
int fft_size(int samplerate) {
    int n = 256;
    while (n < samplerate * 0.025625) n *= 2;
    return n;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t stop = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, stop - start));
        at = stop;
    }
    return words;
}

std::string one_member(const char* name, const std::string& value) {
    std::string out = "{\"";
    out += name;
    out += "\": ";
    json_append_string(out, value);
    out += '}';
    return out;
}

bool is_vowel(const std::string& phone) { return std::string("AEIOU").find(phone[0]) != std::string::npos; }

// Fillers and silence are no words of a command.
bool is_filler(const char* word) { return word[0] == '<' || word[0] == '+' || word[0] == '[' || word[0] == '('; }

cmd_ln_t* settings(std::vector<std::string> args) {
    args.insert(args.begin(), "");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    return cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
}

}  // namespace

std::optional<PocketSphinxModel> find_pocketsphinx_model(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());  // the same choice on every machine
    PocketSphinxModel model;
    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        if (fs::is_directory(path, ec) && fs::is_regular_file(path / "mdef", ec)) {
            if (model.acoustic_model.empty()) model.acoustic_model = path.string();
        } else if (name.ends_with(".dict")) {
            if (model.dictionary.empty()) model.dictionary = path.string();
        } else if (name.ends_with("-phone.lm.bin")) {
            if (model.phone_model.empty()) model.phone_model = path.string();
        } else if (name.ends_with(".lm.bin")) {
            if (model.language_model.empty()) model.language_model = path.string();
        }
    }
    if (model.acoustic_model.empty() || model.dictionary.empty() || model.language_model.empty()) return std::nullopt;
    return model;
}

std::vector<std::string> pronunciations_with_non_rhotic(const std::vector<std::string>& pronunciations) {
    std::vector<std::string> all = pronunciations;
    for (const auto& pronunciation : pronunciations) {
        const std::vector<std::string> phones = words_of(pronunciation);
        std::string without;
        for (size_t i = 0; i < phones.size(); ++i) {
            const bool last = i + 1 == phones.size();
            if (phones[i] == "R" && i > 0 && is_vowel(phones[i - 1]) && (last || !is_vowel(phones[i + 1]))) continue;
            without += (without.empty() ? "" : " ") + (phones[i] == "ER" && last ? std::string("AH") : phones[i]);
        }
        if (std::find(all.begin(), all.end(), without) == all.end()) all.push_back(without);
    }
    return all;
}

struct PocketSphinxEngine::Decoder {
    ps_decoder_t* ps = nullptr;  // null when PocketSphinx cannot load the model
    // Both decoders hear the audio alike: each utterance normalised by its own cepstral mean, and
    // no noise tracking, which would carry what earlier utterances sounded like into the next.
    // `extra`: settings of this decoder alone.
    Decoder(const PocketSphinxModel& model, int samplerate, const std::string& dictionary,
            std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-hmm", model.acoustic_model, "-dict", dictionary, "-samprate",
                                         std::to_string(samplerate), "-nfft", std::to_string(fft_size(samplerate)),
                                         "-remove_silence", "no", "-remove_noise", "no", "-cmn", "batch"};
        args.insert(args.end(), extra.begin(), extra.end());
        cmd_ln_t* config = settings(std::move(args));
        if (!config) throw RuntimeError("[Speech Module] PocketSphinx refused the settings for " + model.acoustic_model);
        ps = ps_init(config);
        cmd_ln_free_r(config);
    }
    ~Decoder() {
        if (ps) ps_free(ps);
    }
    // Decodes a whole utterance with `search`; the best path's words, "" when none.
    std::string decode(const char* search, const std::vector<short>& audio) {
        if (ps_set_search(ps, search) < 0 || ps_start_utt(ps) < 0)
            throw RuntimeError("[Speech Module] PocketSphinx cannot start an utterance");
        const int processed = ps_process_raw(ps, audio.data(), audio.size(), FALSE, TRUE);
        ps_end_utt(ps);
        if (processed < 0) throw RuntimeError("[Speech Module] PocketSphinx failed to process audio");
        int32 score = 0;
        const char* hyp = ps_get_hyp(ps, &score);
        return hyp ? hyp : "";
    }
    // How well the sounds of the best path fit the audio, without the grammar's part.
    long acoustic_score() const {
        long sum = 0;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            int32 acoustic = 0, language = 0, backoff = 0;
            ps_seg_prob(seg, &acoustic, &language, &backoff);
            sum += acoustic;
        }
        return sum;
    }
};

PocketSphinxEngine::PocketSphinxEngine(const PocketSphinxModel& model, int samplerate)
    : _model(model), _samplerate(samplerate) {
    // PocketSphinx logs every setting and step on stderr; the program shows none of it.
    err_set_logfp(nullptr);
    _start_detector();
    int frame_size = 0, frame_shift = 0;
    fe_get_input_size(_vad, &frame_shift, &frame_size);
    _frame_shift = static_cast<size_t>(frame_shift);
    _vad_frames = ckd_calloc_2d(4, fe_get_output_size(_vad), sizeof(mfcc_t));

    // The command decoder starts without a dictionary: it learns the words of the commands in
    // use, so it stays small; the model's full dictionary is read for those words only.
    _commands_decoder = std::make_unique<Decoder>(model, samplerate, kNoFile, std::vector<std::string>{"-allphone_ci", "yes"});
    if (!_commands_decoder->ps)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the model in " +
                           fs::path(model.acoustic_model).parent_path().string());
    // Context-free phones: fast, and a fair measure of how well any speech can fit.
    if (!model.phone_model.empty() &&
        ps_set_allphone_file(_commands_decoder->ps, kPhoneSearch, model.phone_model.c_str()) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the phone model " + model.phone_model);
}

void PocketSphinxEngine::_start_detector() {
    // The detector learns the room's noise as it listens; a new one knows nothing of earlier runs.
    // Its threshold is above PocketSphinx's 2.0, at which the first second of a quiet microphone
    // counts as speech.
    cmd_ln_t* vad_settings = settings({"-samprate", std::to_string(_samplerate), "-nfft",
                                       std::to_string(fft_size(_samplerate)), "-vad_threshold", "3.5",
                                       "-vad_postspeech", std::to_string(kEndSilence)});
    fe_t* vad = vad_settings ? fe_init_auto_r(vad_settings) : nullptr;
    cmd_ln_free_r(vad_settings);
    if (!vad) throw RuntimeError("[Speech Module] PocketSphinx refused the settings of its voice detector");
    if (_vad) fe_free(_vad);
    _vad = vad;
    fe_start_utt(_vad);
}

PocketSphinxEngine::~PocketSphinxEngine() {
    if (_vad_frames) ckd_free_2d(_vad_frames);
    if (_vad) fe_free(_vad);
}

const std::vector<std::string>& PocketSphinxEngine::_pronunciations(const std::string& word) {
    if (auto it = _dictionary_cache.find(word); it != _dictionary_cache.end()) return it->second;
    std::vector<std::string> found;
    std::ifstream in(_model.dictionary);
    if (!in) throw RuntimeError("[Speech Module] cannot read the dictionary " + _model.dictionary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, word.size(), word) != 0 || line.size() <= word.size()) continue;
        // "word PH ONES" or an alternative "word(2) PH ONES"
        size_t at = word.size();
        if (line[at] == '(') {
            at = line.find(')', at);
            if (at == std::string::npos) continue;
            ++at;
        }
        if (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            found.push_back(line.substr(line.find_first_not_of(" \t", at)));
    }
    return _dictionary_cache.emplace(word, std::move(found)).first->second;
}

void PocketSphinxEngine::check_command(const std::string& command) {
    const std::vector<std::string> words = words_of(command);
    if (words.empty()) throw ValueError("[Speech Module] the voice command '" + command + "' has no words");
    for (const auto& word : words) {
        // Grammar syntax cannot be a word; alternative pronunciations ("read(2)") are no words either.
        if (word.find_first_of(";=|*+<>()[]{}/\\\"#") != std::string::npos || _pronunciations(word).empty())
            throw ValueError("[Speech Module] the voice command '" + command + "' has the word '" + word +
                             "', which the speech model's dictionary lacks");
    }
}

void PocketSphinxEngine::set_commands(const std::vector<std::string>& commands) {
    if (commands == _commands) return;
    for (const auto& command : commands) check_command(command);
    // The audio state stays: the recogniser applies new commands whenever its caller's loop gets
    // to them, and restarting the detector there would cut the next utterances differently from
    // one run to the next.
    _commands.clear();
    if (commands.empty()) return;
    ps_decoder_t* ps = _commands_decoder->ps;
    for (const auto& command : commands)
        for (const auto& word : words_of(command)) {
            if (!_words_added.insert(word).second) continue;
            const auto all = pronunciations_with_non_rhotic(_pronunciations(word));
            for (size_t i = 0; i < all.size(); ++i) {
                const std::string name = i == 0 ? word : word + "(" + std::to_string(i + 1) + ")";
                if (ps_add_word(ps, name.c_str(), all[i].c_str(), FALSE) < 0)
                    throw RuntimeError("[Speech Module] PocketSphinx cannot learn the word '" + word + "'");
            }
        }
    std::string grammar = "#JSGF V1.0;\ngrammar commands;\npublic <command> = ";
    for (size_t i = 0; i < commands.size(); ++i) {
        if (i) grammar += " | ";
        for (const auto& word : words_of(commands[i])) grammar += word + " ";
    }
    grammar += ";\n";
    if (ps_set_jsgf_string(ps, kCommandSearch, grammar.c_str()) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot build the grammar of the voice commands");
    _commands = commands;
}

void PocketSphinxEngine::set_dictation(bool on) {
    if (on == static_cast<bool>(_dictation)) return;
    if (!on) {
        _dictation.reset();
#ifdef __GLIBC__
        // The language model's many small blocks would otherwise stay with the process (about 40 MB).
        malloc_trim(0);
#endif
        return;
    }
    auto decoder = std::make_unique<Decoder>(_model, _samplerate, _model.dictionary);
    if (!decoder->ps || ps_set_lm_file(decoder->ps, kDictationSearch, _model.language_model.c_str()) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the language model " + _model.language_model);
    _dictation = std::move(decoder);
}

std::string PocketSphinxEngine::_command_of_utterance() {
    if (_commands.empty()) return "";
    Decoder& decoder = *_commands_decoder;
    const std::string command = decoder.decode(kCommandSearch, _audio);
    if (command.empty()) return "";

    // Loudness of each 10 ms frame.
    const size_t frames = _audio.size() / _frame_shift;
    if (frames == 0) return "";
    std::vector<double> level(frames);
    for (size_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (size_t i = 0; i < _frame_shift; ++i) {
            const double x = _audio[f * _frame_shift + i];
            energy += x * x;
        }
        level[f] = 10 * std::log10(energy / static_cast<double>(_frame_shift) + 1);
    }
    std::vector<char> in_word(frames, 0);
    for (ps_seg_t* seg = ps_seg_iter(decoder.ps); seg; seg = ps_seg_next(seg)) {
        if (is_filler(ps_seg_word(seg))) continue;
        int first = 0, last = 0;
        ps_seg_frames(seg, &first, &last);
        for (int f = std::max(0, first); f <= last && f < static_cast<int>(frames); ++f) in_word[f] = 1;
    }
    // Loud frames are those nearly as loud as the command's own words: a room's echo and the
    // breath after them are fainter; another word of a sentence is not.
    std::vector<double> words;
    for (size_t f = 0; f < frames; ++f)
        if (in_word[f]) words.push_back(level[f]);
    if (words.empty()) return "";
    const auto top = words.begin() + static_cast<long>(words.size() * 9 / 10);
    std::nth_element(words.begin(), top, words.end());
    const double loud = *top - kLoudRange;
    int loud_frames = 0, covered = 0, run = 0, longest = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (level[f] <= loud) {
            run = 0;
            continue;
        }
        ++loud_frames;
        if (in_word[f]) {
            ++covered;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    if (loud_frames == 0 || covered < kMinCoverage * loud_frames || longest > kMaxUncovered) return "";

    if (!_model.phone_model.empty()) {
        const long command_fit = decoder.acoustic_score();
        const int decoded_frames = std::max(1, ps_get_n_frames(decoder.ps));
        decoder.decode(kPhoneSearch, _audio);
        if (static_cast<double>(command_fit - decoder.acoustic_score()) / decoded_frames < -kRejectMargin) return "";
    }
    // A command that a shift of the audio by a few milliseconds turns into another, or into
    // none, was a close call: missing it costs a repeat, running the wrong one can cost work.
    for (int k = 1; k <= kShiftChecks; ++k) {
        const size_t by = _frame_shift * static_cast<size_t>(k) / (kShiftChecks + 1);
        const std::vector<short> shifted(_audio.begin() + static_cast<long>(by), _audio.end());
        if (decoder.decode(kCommandSearch, shifted) != command) return "";
    }
    return command;
}

void PocketSphinxEngine::_end_of_utterance() {
    std::string command = _resumed ? "" : _command_of_utterance();
    _last_end = _position;
    std::string dictated;
    if (command.empty() && _dictation) dictated = _dictation->decode(kDictationSearch, _audio);
    // Two utterances ending in one block make one phrase.
    auto join = [](std::string& to, const std::string& more) {
        if (!more.empty()) to = to.empty() ? more : to + " " + more;
    };
    join(_final, command);
    join(_dictated, dictated);
    _audio.clear();
}

bool PocketSphinxEngine::accept_waveform(const short* samples, size_t count) {
    _final.clear();
    _dictated.clear();
    bool completed = false;
    const size_t lead = static_cast<size_t>(kLeadSeconds * _samplerate);
    const size_t longest = static_cast<size_t>(kMaxUtteranceSeconds * _samplerate);
    for (size_t at = 0; at < count; ++at) {
        // A faint noise floor under the audio: microphones that gate their noise deliver exact
        // zeros, whose spectrum has no logarithm and throws the cepstral mean far off.
        _noise_state = _noise_state * 1664525u + 1013904223u;
        const double white = (static_cast<double>(_noise_state >> 8) / 16777216.0 - 0.5) * 2;
        _noise_filter[0] = 0.997 * _noise_filter[0] + 0.03 * white;
        _noise_filter[1] = 0.96 * _noise_filter[1] + 0.1 * white;
        _noise_filter[2] = 0.6 * _noise_filter[2] + 0.2 * white;
        const double noise = 30 * (_noise_filter[0] + _noise_filter[1] + _noise_filter[2] + 0.2 * white);
        _piece.push_back(static_cast<short>(std::clamp(std::lround(samples[at] + noise), -32768L, 32767L)));
        if (_piece.size() < _frame_shift) continue;
        // One 10 ms frame for the detector.
        _audio.insert(_audio.end(), _piece.begin(), _piece.end());
        const int16* in = _piece.data();
        size_t left = _piece.size();
        while (left > 0) {
            int32 frames = 4;
            fe_process_frames(_vad, &in, &left, static_cast<mfcc_t**>(_vad_frames), &frames, nullptr);
        }
        _position += _piece.size();
        _piece.clear();
        const bool speech = fe_get_vad_state(_vad);
        if (speech && !_in_speech) {
            _in_speech = true;
            // Speech that resumes right after the last utterance is the rest of a sentence that
            // paused, not a command said on its own.
            _resumed = _last_end && _position - *_last_end < static_cast<size_t>(kMinPause * _samplerate);
        }
        if (!_in_speech) {
            // Keep only the lead-in before speech.
            if (_audio.size() > 2 * lead) _audio.erase(_audio.begin(), _audio.end() - static_cast<long>(lead));
            continue;
        }
        if (!speech || _audio.size() > longest) {
            _in_speech = false;
            _end_of_utterance();
            completed = true;
        }
    }
    return completed;
}

std::string PocketSphinxEngine::result() { return one_member("text", _final); }

// The phrase is known only once the utterance has been checked as a whole.
std::string PocketSphinxEngine::partial_result() { return one_member("partial", ""); }

void PocketSphinxEngine::reset() {
    _audio.clear();
    _piece.clear();
    _in_speech = false;
    _resumed = false;
    _last_end.reset();
    _final.clear();
    _dictated.clear();
    _noise_state = 1;
    std::fill(std::begin(_noise_filter), std::end(_noise_filter), 0.0);
    _start_detector();
}

}  // namespace zv
