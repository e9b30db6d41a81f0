#include "scripts/speech_module/pocketsphinx_engine.h"

#include <algorithm>
#include <filesystem>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_text.h"

namespace fs = std::filesystem;

namespace zv {

namespace {

constexpr const char* kGrammarSearch = "commands";
constexpr const char* kLanguageSearch = "words";

// The smallest power of two that holds one 25.6 ms analysis window at the rate.
int fft_size(int samplerate) {
    int n = 256;
    while (n < samplerate * 0.025625) n *= 2;
    return n;
}

std::vector<std::string> words_of(const std::string& command) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < command.size()) {
        const size_t start = command.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const size_t stop = std::min(command.find(' ', start), command.size());
        words.push_back(command.substr(start, stop - start));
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

struct PocketSphinxEngine::Decoder {
    ps_decoder_t* ps = nullptr;
    bool in_utterance = false;
    ~Decoder() {
        if (ps) ps_free(ps);
    }
    void start() {
        if (!in_utterance && ps_start_utt(ps) < 0) throw RuntimeError("[Speech Module] PocketSphinx cannot start an utterance");
        in_utterance = true;
    }
    void end() {
        if (in_utterance) ps_end_utt(ps);
        in_utterance = false;
    }
    void process(const short* samples, size_t count) {
        if (ps_process_raw(ps, samples, count, FALSE, FALSE) < 0)
            throw RuntimeError("[Speech Module] PocketSphinx failed to process audio");
    }
    // The best path so far.
    std::string hypothesis() const {
        int32 score = 0;
        const char* hyp = ps_get_hyp(ps, &score);
        return hyp ? hyp : "";
    }
    // How well the sounds of the best path fit the audio, without the language model's part.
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

PocketSphinxEngine::PocketSphinxEngine(const PocketSphinxModel& model, int samplerate) {
    // PocketSphinx logs every setting and step on stderr; the program shows none of it.
    err_set_logfp(nullptr);
    const std::string rate = std::to_string(samplerate);
    const std::string nfft = std::to_string(fft_size(samplerate));
    auto make = [&](const char* search_key, const std::string& search_file, std::vector<std::string> more = {}) {
        // The voice activity threshold is above PocketSphinx's 2.0: at 2.0 the first second of a
        // quiet microphone counts as speech, and the utterance it ends spoils the cepstral mean
        // that the next, real one is normalised with.
        std::vector<std::string> args = {"",      "-hmm", model.acoustic_model, "-dict", model.dictionary, "-samprate",
                                         rate,    "-nfft", nfft, "-vad_threshold", "3.5"};
        if (search_key) args.insert(args.end(), {search_key, search_file});
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
        if (!config) throw RuntimeError("[Speech Module] PocketSphinx refused the settings for " + model.acoustic_model);
        auto decoder = std::make_unique<Decoder>();
        decoder->ps = ps_init(config);
        cmd_ln_free_r(config);
        if (!decoder->ps)
            throw RuntimeError("[Speech Module] PocketSphinx cannot load the model in " +
                               fs::path(model.acoustic_model).parent_path().string());
        return decoder;
    };
    _words = make(nullptr, "");
    if (ps_set_lm_file(_words->ps, kLanguageSearch, model.language_model.c_str()) < 0 ||
        ps_set_search(_words->ps, kLanguageSearch) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the language model " + model.language_model);
    // Context-free phones: several times faster than triphones, and they separate commands from
    // other speech better.
    if (!model.phone_model.empty()) _phones = make("-allphone", model.phone_model, {"-allphone_ci", "yes"});
}

PocketSphinxEngine::~PocketSphinxEngine() = default;

void PocketSphinxEngine::_start_utterance() {
    if (_words->in_utterance) return;
    _words->start();
    if (_phones && _grammar_active()) _phones->start();
    _heard = false;
}

void PocketSphinxEngine::_end_utterance() {
    _words->end();
    if (_phones) _phones->end();
}

bool PocketSphinxEngine::accept_waveform(const short* samples, size_t count) {
    // The voice activity detector is asked after every short piece: a whole block can hold the
    // end of an utterance and the start of the next.
    constexpr size_t piece = 800;
    bool completed = false;
    for (size_t at = 0; at < count; at += piece) {
        _start_utterance();  // no-op while one is open
        const size_t n = std::min(piece, count - at);
        _words->process(samples + at, n);
        if (_phones && _phones->in_utterance) _phones->process(samples + at, n);
        const bool in_speech = ps_get_in_speech(_words->ps);
        if (in_speech) _heard = true;
        if (!_heard || in_speech) continue;

        _words->end();
        std::string text = _words->hypothesis();
        if (_phones && _phones->in_utterance) {
            _phones->end();
            const int frames = std::max(1, ps_get_n_frames(_words->ps));
            if (static_cast<double>(_words->acoustic_score() - _phones->acoustic_score()) / frames < -kRejectMargin)
                text.clear();
        }
        // Two utterances ending in one block make one phrase.
        if (!completed)
            _final = text;
        else if (!text.empty())
            _final = _final.empty() ? text : _final + " " + text;
        completed = true;
    }
    return completed;
}

std::string PocketSphinxEngine::result() { return one_member("text", _final); }

std::string PocketSphinxEngine::partial_result() {
    // A grammar's partial path is whichever command fits best so far, even for speech that is
    // no command at all: commands are only told once the utterance has been checked.
    if (_grammar_active() || !_heard) return one_member("partial", "");
    return one_member("partial", _words->hypothesis());
}

void PocketSphinxEngine::reset() {
    _end_utterance();
    _heard = false;
    _final.clear();
}

void PocketSphinxEngine::check_command(const std::string& command) {
    const std::vector<std::string> words = words_of(command);
    if (words.empty()) throw ValueError("[Speech Module] the voice command '" + command + "' has no words");
    for (const auto& word : words) {
        // Grammar syntax cannot be a word; alternative pronunciations ("read(2)") are no words either.
        char* pronunciation = word.find_first_of(";=|*+<>()[]{}/\\\"#") == std::string::npos
                                  ? ps_lookup_word(_words->ps, word.c_str())
                                  : nullptr;
        if (!pronunciation)
            throw ValueError("[Speech Module] the voice command '" + command + "' has the word '" + word +
                             "', which the speech model's dictionary lacks");
        ckd_free(pronunciation);
    }
}

void PocketSphinxEngine::set_commands(const std::vector<std::string>& commands) {
    if (commands == _commands) return;
    for (const auto& command : commands) check_command(command);
    _end_utterance();
    _heard = false;
    if (commands.empty()) {
        ps_set_search(_words->ps, kLanguageSearch);
    } else {
        std::string grammar = "#JSGF V1.0;\ngrammar commands;\npublic <command> = ";
        for (size_t i = 0; i < commands.size(); ++i) {
            if (i) grammar += " | ";
            for (const auto& word : words_of(commands[i])) grammar += word + " ";
        }
        grammar += ";\n";
        if (ps_set_jsgf_string(_words->ps, kGrammarSearch, grammar.c_str()) < 0 ||
            ps_set_search(_words->ps, kGrammarSearch) < 0)
            throw RuntimeError("[Speech Module] PocketSphinx cannot build the grammar of the voice commands");
    }
    _commands = commands;
}

}  // namespace zv
