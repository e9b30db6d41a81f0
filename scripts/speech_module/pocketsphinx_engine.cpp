#include "scripts/speech_module/pocketsphinx_engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/ngram_model.h>

#include "scripts/core/errors.h"

namespace fs = std::filesystem;

namespace zv {

namespace {

constexpr const char* kPhoneSearch = "phones";
constexpr const char* kDictationSearch = "words";
// How many of the language's most frequent words the loop of everyday words holds.
constexpr size_t kEverydayWords = 1000;
constexpr size_t kFrame = SpeechDecoder::kRate / 100;  // 10 ms
#ifdef _WIN32
constexpr const char* kNoFile = "NUL";
#else
constexpr const char* kNoFile = "/dev/null";
#endif

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Teaches the decoder `said`, the pronunciations of `word`, under `name`, "name(2)", ...
void add_word(ps_decoder_t* ps, const std::string& name, const std::string& word, const std::vector<std::string>& said) {
    for (size_t i = 0; i < said.size(); ++i) {
        const std::string alternative = i == 0 ? name : name + "(" + std::to_string(i + 1) + ")";
        if (ps_add_word(ps, alternative.c_str(), said[i].c_str(), FALSE) < 0)
            throw RuntimeError("[Speech Module] PocketSphinx cannot learn the word '" + word + "'");
    }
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

// A model's dictionary, read once per process and shared by every engine and thread; its lines
// are indexed by word, so a lookup on the frame thread costs microseconds.
class Dictionary {
public:
    static const Dictionary& of(const std::string& path) {
        static std::mutex mutex;
        static std::map<std::string, std::unique_ptr<Dictionary>> read;
        std::lock_guard lock(mutex);
        auto& slot = read[path];
        if (!slot) {
            std::ifstream in(path, std::ios::binary);
            if (!in) throw RuntimeError("[Speech Module] cannot read the dictionary " + path);
            slot.reset(new Dictionary(std::string((std::istreambuf_iterator<char>(in)), {})));
        }
        return *slot;
    }
    // "word PH ONES" and the alternatives "word(2) PH ONES", in the file's order.
    std::vector<std::string> pronunciations(const std::string& word) const {
        std::vector<std::string> found;
        const auto [from, to] = std::equal_range(_lines.begin(), _lines.end(), word, Less{this});
        std::vector<Line> lines(from, to);
        std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.begin < b.begin; });
        for (const Line& line : lines) found.push_back(_text.substr(line.phones, line.end - line.phones));
        return found;
    }

private:
    struct Line {
        size_t begin, word_end, phones, end;
    };
    struct Less {
        const Dictionary* d;
        std::string_view key(const Line& l) const { return std::string_view(d->_text).substr(l.begin, l.word_end - l.begin); }
        bool operator()(const Line& a, const std::string& b) const { return key(a) < b; }
        bool operator()(const std::string& a, const Line& b) const { return a < key(b); }
        bool operator()(const Line& a, const Line& b) const { return key(a) < key(b); }
    };

    explicit Dictionary(std::string text) : _text(std::move(text)) {
        for (size_t at = 0; at < _text.size();) {
            const size_t end = std::min(_text.find('\n', at), _text.size());
            size_t content_end = end;
            if (content_end > at && _text[content_end - 1] == '\r') --content_end;
            const size_t space = _text.find_first_of(" \t", at);
            if (space != std::string::npos && space < content_end) {
                // "word(2)" is another pronunciation of "word".
                size_t word_end = space;
                if (_text[word_end - 1] == ')') {
                    const size_t open = _text.rfind('(', word_end);
                    if (open != std::string::npos && open > at) word_end = open;
                }
                const size_t phones = _text.find_first_not_of(" \t", space);
                if (phones < content_end) _lines.push_back({at, word_end, phones, content_end});
            }
            at = end + 1;
        }
        std::sort(_lines.begin(), _lines.end(), Less{this});
    }

    std::string _text;
    std::vector<Line> _lines;
};

// The kEverydayWords words of a language model that the dictionary knows, most frequent first.
// Read once per process: the model is large and only its unigrams are wanted.
const std::vector<std::string>& common_words(const std::string& language_model, const Dictionary& dictionary) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<std::string>> read;
    std::lock_guard lock(mutex);
    if (auto found = read.find(language_model); found != read.end()) return found->second;
    logmath_t* lmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* lm = lmath ? ngram_model_read(nullptr, language_model.c_str(), NGRAM_AUTO, lmath) : nullptr;
    if (!lm) {
        if (lmath) logmath_free(lmath);
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the language model " + language_model);
    }
    std::vector<std::pair<int32, std::string>> scored;
    const uint32 n = ngram_model_get_counts(lm)[0];
    for (uint32 id = 0; id < n; ++id) {
        const char* word = ngram_word(lm, static_cast<int32>(id));
        // "<s>", "</s>" and "<UNK>" are no words one can say.
        if (!word || word[0] == '<' || dictionary.pronunciations(word).empty()) continue;
        scored.emplace_back(ngram_score(lm, word, nullptr), word);
    }
    ngram_model_free(lm);
    logmath_free(lmath);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> words;
    for (size_t i = 0; i < scored.size() && i < kEverydayWords; ++i) words.push_back(std::move(scored[i].second));
    return read.emplace(language_model, std::move(words)).first->second;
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
    // Both decoders hear the audio alike, at the model's rate and with no noise tracking, which
    // would carry what earlier phrases sounded like into the next. `extra`: settings of this
    // decoder alone.
    Decoder(const PocketSphinxModel& model, const std::string& dictionary, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"-hmm", model.acoustic_model, "-dict", dictionary, "-samprate",
                                         std::to_string(kRate), "-nfft", "512",
                                         "-remove_silence", "no", "-remove_noise", "no"};
        args.insert(args.end(), extra.begin(), extra.end());
        cmd_ln_t* config = settings(std::move(args));
        if (!config) throw RuntimeError("[Speech Module] PocketSphinx refused the settings for " + model.acoustic_model);
        ps = ps_init(config);
        cmd_ln_free_r(config);
    }
    ~Decoder() {
        if (ps) ps_free(ps);
    }
    // Decodes a whole stretch with `search`; the best path's words, "" when none.
    std::string decode(const char* search, const short* audio, size_t count) {
        if (ps_set_search(ps, search) < 0 || ps_start_utt(ps) < 0)
            throw RuntimeError("[Speech Module] PocketSphinx cannot start an utterance");
        const int processed = ps_process_raw(ps, audio, count, FALSE, TRUE);
        ps_end_utt(ps);
        if (processed < 0) throw RuntimeError("[Speech Module] PocketSphinx failed to process audio");
        return hypothesis();
    }
    std::string hypothesis() {
        int32 score = 0;
        const char* hyp = ps_get_hyp(ps, &score);
        return hyp ? hyp : "";
    }
    // The best path's whole score: how well its sounds fit, and what the search adds for its words.
    long score() {
        int32 score = 0;
        ps_get_hyp(ps, &score);
        return score;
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

PocketSphinxEngine::PocketSphinxEngine(const PocketSphinxModel& model) : _model(model) {
    // PocketSphinx logs every setting and step on stderr; the program shows none of it.
    err_set_logfp(nullptr);
    const Dictionary& dictionary = Dictionary::of(model.dictionary);
    // The command decoder starts without a dictionary: it learns the words of the commands in
    // use, so it stays small. A stretch is whole when it is decoded: it is normalised by its own
    // cepstral mean (no warm-up, the same on any microphone).
    _commands_decoder = std::make_unique<Decoder>(model, kNoFile, std::vector<std::string>{"-cmn", "batch", "-allphone_ci", "yes"});
    if (!_commands_decoder->ps)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the model in " +
                           fs::path(model.acoustic_model).parent_path().string());
    // Context-free phones: fast, and a fair measure of how well any speech can fit.
    if (!model.phone_model.empty() &&
        ps_set_allphone_file(_commands_decoder->ps, kPhoneSearch, model.phone_model.c_str()) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the phone model " + model.phone_model);
    // The everyday words are learnt once, marked apart from the commands' own words.
    for (const auto& word : common_words(model.language_model, dictionary))
        add_word(_commands_decoder->ps, "~" + word, word, dictionary.pronunciations(word));
}

const std::string& PocketSphinxEngine::_everyday_loop_for(const std::vector<std::string>& commands) {
    std::vector<std::string> key;
    for (const auto& command : commands)
        for (const auto& word : words_of(command)) key.push_back(word);
    std::sort(key.begin(), key.end());
    key.erase(std::unique(key.begin(), key.end()), key.end());
    if (auto it = _everyday_loops.find(key); it != _everyday_loops.end()) return it->second;
    ps_decoder_t* ps = _commands_decoder->ps;
    const Dictionary& dictionary = Dictionary::of(_model.dictionary);
    std::vector<std::string> words;
    for (const auto& word : common_words(_model.language_model, dictionary))
        if (!std::binary_search(key.begin(), key.end(), word)) words.push_back(word);
    if (words.empty()) throw RuntimeError("[Speech Module] the language model " + _model.language_model + " has no everyday words");
    logmath_t* lmath = ps_get_logmath(ps);
    const float lw = static_cast<float>(cmd_ln_float_r(ps_get_config(ps), "-lw"));
    // Any number of the words, each as likely as the next: a fit of the sounds, not a guess at the
    // sentence. The commands' own words are left out, or a command said would be everyday words too.
    const std::string name = "everyday" + std::to_string(_everyday_loops.size());
    fsg_model_t* fsg = fsg_model_init(name.c_str(), lmath, lw, 2);
    fsg->start_state = 0;
    fsg->final_state = 1;
    const int32 each = static_cast<int32>(logmath_log(lmath, 1.0 / static_cast<double>(words.size())) * lw);
    for (const auto& word : words) fsg_model_trans_add(fsg, 0, 1, each, fsg_model_word_add(fsg, ("~" + word).c_str()));
    fsg_model_null_trans_add(fsg, 1, 0, 0);
    const int set = ps_set_fsg(ps, name.c_str(), fsg);
    fsg_model_free(fsg);
    if (set < 0) throw RuntimeError("[Speech Module] PocketSphinx cannot build the loop of everyday words");
    return _everyday_loops.emplace(std::move(key), name).first->second;
}

PocketSphinxEngine::~PocketSphinxEngine() = default;

void PocketSphinxEngine::check_command(const std::string& command) {
    const std::vector<std::string> words = words_of(command);
    if (words.empty()) throw ValueError("[Speech Module] the voice command '" + command + "' has no words");
    const Dictionary& dictionary = Dictionary::of(_model.dictionary);
    for (const auto& word : words) {
        // Grammar syntax cannot be a word; alternative pronunciations ("read(2)") are no words either.
        if (word.find_first_of(";=|*+<>()[]{}/\\\"#") != std::string::npos || dictionary.pronunciations(word).empty())
            throw ValueError("[Speech Module] the voice command '" + command + "' has the word '" + word +
                             "', which the speech model's dictionary lacks");
    }
}

const std::string& PocketSphinxEngine::_grammar_for(const std::vector<std::string>& commands) {
    std::vector<std::string> key = commands;
    std::sort(key.begin(), key.end());
    key.erase(std::unique(key.begin(), key.end()), key.end());
    if (auto it = _grammars.find(key); it != _grammars.end()) return it->second;
    // A decoder keeps every grammar it was given: each set of commands is built once and chosen
    // again when it comes back.
    ps_decoder_t* ps = _commands_decoder->ps;
    const Dictionary& dictionary = Dictionary::of(_model.dictionary);
    for (const auto& command : key)
        for (const auto& word : words_of(command)) {
            if (_words_added.count(word)) continue;
            add_word(ps, word, word, pronunciations_with_non_rhotic(dictionary.pronunciations(word)));
            _words_added.insert(word);
        }
    std::string grammar = "#JSGF V1.0;\ngrammar commands;\npublic <command> = ";
    for (size_t i = 0; i < key.size(); ++i) {
        if (i) grammar += " | ";
        for (const auto& word : words_of(key[i])) grammar += word + " ";
    }
    grammar += ";\n";
    const std::string name = "commands" + std::to_string(_grammars.size());
    if (ps_set_jsgf_string(ps, name.c_str(), grammar.c_str()) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot build the grammar of the voice commands");
    return _grammars.emplace(std::move(key), name).first->second;
}

void PocketSphinxEngine::set_commands(const std::vector<std::string>& commands) {
    if (commands == _commands) return;
    _search = commands.empty() ? "" : _grammar_for(commands);
    _everyday_search = commands.empty() ? "" : _everyday_loop_for(commands);
    // The grammars a stretch is checked against, each without one of the commands, are built now,
    // as the commands come into use, not while a command waits for its check.
    if (commands.size() > 1)
        for (const auto& left_out : commands) {
            std::vector<std::string> others = commands;
            std::erase(others, left_out);
            _grammar_for(others);
        }
    _commands = commands;
}

void PocketSphinxEngine::set_dictation(bool on) {
    if (on == static_cast<bool>(_dictation)) return;
    if (!on) {
        if (_in_piece) ps_end_utt(_dictation->ps);
        _in_piece = false;
        _dictation.reset();
#ifdef __GLIBC__
        // The language model's many small blocks would otherwise stay with the process (about 40 MB).
        malloc_trim(0);
#endif
        return;
    }
    // Dictation decodes as the audio arrives: its cepstral mean follows the line, from the
    // model's usual one, and no second pass over a whole piece runs at its end, which would take
    // longer the longer it was.
    auto decoder = std::make_unique<Decoder>(
        _model, _model.dictionary, std::vector<std::string>{"-cmn", "live", "-fwdflat", "no", "-bestpath", "no"});
    if (!decoder->ps || ps_set_lm_file(decoder->ps, kDictationSearch, _model.language_model.c_str()) < 0 ||
        ps_set_search(decoder->ps, kDictationSearch) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the language model " + _model.language_model);
    _dictation = std::move(decoder);
}

void PocketSphinxEngine::dictate(const short* audio, size_t count) {
    if (!_dictation) return;
    if (!_in_piece) {
        if (ps_start_utt(_dictation->ps) < 0) throw RuntimeError("[Speech Module] PocketSphinx cannot start an utterance");
        _in_piece = true;
    }
    if (ps_process_raw(_dictation->ps, audio, count, FALSE, FALSE) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx failed to process audio");
}

std::string PocketSphinxEngine::end_piece() {
    if (!_dictation || !_in_piece) return "";
    ps_end_utt(_dictation->ps);
    _in_piece = false;
    return _dictation->hypothesis();
}

// The measures of one stretch, each decoded when the check asks for it.
class PocketSphinxEngine::Fit : public StretchFit {
public:
    Fit(PocketSphinxEngine& engine, const short* audio, size_t count)
        : _engine(engine), _audio(audio, audio + count) {}

    std::string command() override {
        if (_decoded) return _command;
        _decoded = true;
        if (_engine._search.empty()) return _command;
        Decoder& decoder = *_engine._commands_decoder;
        _command = decoder.decode(_engine._search.c_str(), _audio.data(), _audio.size());
        _fit = decoder.acoustic_score();
        _score = decoder.score();
        _words.assign(_audio.size() / kFrame, 0);
        for (ps_seg_t* seg = ps_seg_iter(decoder.ps); seg; seg = ps_seg_next(seg)) {
            if (is_filler(ps_seg_word(seg))) continue;
            int first = 0, last = 0;
            ps_seg_frames(seg, &first, &last);
            for (int f = std::max(0, first); f <= last && f < static_cast<int>(_words.size()); ++f) _words[f] = 1;
        }
        _word_frames = static_cast<double>(std::max<long>(1, std::count(_words.begin(), _words.end(), 1)));
        return _command;
    }
    std::vector<char> word_frames() override {
        command();
        return _words;
    }
    std::optional<int> phones() override {
        int count = 0;
        for (const auto& word : words_of(command())) {
            const auto said = Dictionary::of(_engine._model.dictionary).pronunciations(word);
            count += said.empty() ? 1 : static_cast<int>(words_of(said.front()).size());
        }
        return count;
    }
    // Fits are compared over the command's own frames: the quiet around a short command would
    // otherwise water down how badly it fits.
    std::optional<double> phone_margin() override {
        if (_engine._model.phone_model.empty() || command().empty()) return std::nullopt;
        Decoder& decoder = *_engine._commands_decoder;
        decoder.decode(kPhoneSearch, _audio.data(), _audio.size());
        return static_cast<double>(_fit - decoder.acoustic_score()) / _word_frames;
    }
    // The best path through the other commands, sounds and grammar alike: an N-best margin.
    std::optional<double> runner_up_margin() override {
        if (_engine._commands.size() < 2 || command().empty()) return std::nullopt;
        std::vector<std::string> others = _engine._commands;
        std::erase(others, _command);
        const std::string search = _engine._grammar_for(others);
        Decoder& decoder = *_engine._commands_decoder;
        const std::string next = decoder.decode(search.c_str(), _audio.data(), _audio.size());
        return next.empty() ? 1e9 : static_cast<double>(_score - decoder.score()) / _word_frames;
    }
    // Everyday words, strung as freely as phones but each a real word: a short word ("okay",
    // "fine") fits a command's grammar and free phones alike; only other words tell it apart.
    std::optional<double> everyday_margin() override {
        if (_engine._everyday_search.empty() || command().empty()) return std::nullopt;
        Decoder& decoder = *_engine._commands_decoder;
        decoder.decode(_engine._everyday_search.c_str(), _audio.data(), _audio.size());
        return static_cast<double>(_fit - decoder.acoustic_score()) / _word_frames;
    }

private:
    PocketSphinxEngine& _engine;
    std::vector<short> _audio;
    bool _decoded = false;
    std::string _command;
    std::vector<char> _words;
    long _fit = 0, _score = 0;
    double _word_frames = 1;
};

std::unique_ptr<StretchFit> PocketSphinxEngine::fit(const short* audio, size_t count) {
    return std::make_unique<Fit>(*this, audio, count);
}

}  // namespace zv
