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
constexpr size_t kFrame = PocketSphinxEngine::kModelRate / 100;  // 10 ms
// Audio kept before the detector notices speech: it notices a soft start late.
constexpr size_t kLeadFrames = 40;
// A longer phrase is ended where it stands.
constexpr size_t kMaxPhraseFrames = 2000;
// A longer stretch is no command: a sentence, decoded only as text.
constexpr size_t kMaxCommandFrames = 400;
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
                                         std::to_string(kModelRate), "-nfft", "512",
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

PocketSphinxEngine::PocketSphinxEngine(const PocketSphinxModel& model, int samplerate, double dictation_pause)
    : _model(model), _samplerate(samplerate), _dictation_pause(static_cast<int>(std::lround(dictation_pause * 100))),
      _resampler(samplerate, kModelRate), _detector(kFrame) {
    if (samplerate <= 0) throw RuntimeError("[Speech Module] no microphone has a rate of " + std::to_string(samplerate) + " Hz");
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
    std::vector<std::string> words;
    for (const auto& word : common_words(_model.language_model, Dictionary::of(_model.dictionary)))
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
    for (const auto& command : commands) check_command(command);
    // The audio state stays: the recogniser applies new commands whenever its caller's loop gets
    // to them, and what is heard must not depend on when that is.
    _search = commands.empty() ? "" : _grammar_for(commands);
    _everyday_search = commands.empty() ? "" : _everyday_loop_for(commands);
    // A stretch checked against the commands before is checked again against these.
    _early_command.reset();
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
        if (_dictating_phrase) ps_end_utt(_dictation->ps);
        _dictating_phrase = false;
        _dictation.reset();
#ifdef __GLIBC__
        // The language model's many small blocks would otherwise stay with the process (about 40 MB).
        malloc_trim(0);
#endif
        return;
    }
    // Dictation decodes as the audio arrives: its cepstral mean follows the phrase, from the
    // model's usual one, and no second pass over the whole phrase runs at its end, which would
    // take longer the longer it was.
    auto decoder = std::make_unique<Decoder>(
        _model, _model.dictionary, std::vector<std::string>{"-cmn", "live", "-fwdflat", "no", "-bestpath", "no"});
    if (!decoder->ps || ps_set_lm_file(decoder->ps, kDictationSearch, _model.language_model.c_str()) < 0 ||
        ps_set_search(decoder->ps, kDictationSearch) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx cannot load the language model " + _model.language_model);
    _dictation = std::move(decoder);
    // A phrase under way is dictated from its beginning.
    if (_phrase_open) _feed_dictation();
}

void PocketSphinxEngine::_feed_dictation() {
    if (!_dictation || !_phrase_open) return;
    if (!_dictating_phrase) {
        if (ps_start_utt(_dictation->ps) < 0) throw RuntimeError("[Speech Module] PocketSphinx cannot start an utterance");
        _dictating_phrase = true;
        _fed = 0;
    }
    if (_fed >= _audio.size()) return;
    if (ps_process_raw(_dictation->ps, _audio.data() + _fed, _audio.size() - _fed, FALSE, FALSE) < 0)
        throw RuntimeError("[Speech Module] PocketSphinx failed to process audio");
    _fed = _audio.size();
}

std::string PocketSphinxEngine::_command_of_stretch() {
    if (_search.empty()) return "";
    _check = {};
    const auto none = [this](const char* why) {
        _check.verdict = why;

        return std::string();
    };
    Decoder& decoder = *_commands_decoder;
    const std::string command = decoder.decode(_search.c_str(), _audio.data(), _audio.size());
    _check.decoded = command;
    if (command.empty()) return none("no command fits");

    // Loudness of each 10 ms frame.
    const size_t frames = _audio.size() / kFrame;
    std::vector<double> level(frames);
    for (size_t f = 0; f < frames; ++f) {
        double energy = 0;
        for (size_t i = 0; i < kFrame; ++i) {
            const double x = _audio[f * kFrame + i];
            energy += x * x;
        }
        level[f] = 10 * std::log10(energy / static_cast<double>(kFrame) + 1);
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
    if (words.empty()) return none("no command fits");
    _check.word_frames = static_cast<int>(words.size());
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
    _check.coverage = loud_frames ? static_cast<double>(covered) / loud_frames : 0;
    _check.uncovered = longest;
    if (loud_frames == 0 || covered < kMinCoverage * loud_frames || longest > kMaxUncovered)
        return none("the command leaves speech out");
    size_t phones = 0, syllables = 0;
    for (const auto& word : words_of(command)) {
        const auto said = Dictionary::of(_model.dictionary).pronunciations(word);
        if (said.empty()) {
            ++phones;
            continue;
        }
        for (const auto& phone : words_of(said.front())) {
            ++phones;
            syllables += is_vowel(phone);
        }
    }
    _check.frames_per_phone = static_cast<double>(_check.word_frames) / static_cast<double>(std::max<size_t>(1, phones));
    if (_check.frames_per_phone > kMaxFramesPerPhone) return none("the command is drawn out over more than its sounds");

    // Fits are compared over the command's own frames: the quiet around a short command would
    // otherwise water down how badly it fits.
    const long command_fit = decoder.acoustic_score();
    const long command_score = decoder.score();
    const double word_frames = static_cast<double>(_check.word_frames);
    if (!_model.phone_model.empty()) {
        decoder.decode(kPhoneSearch, _audio.data(), _audio.size());
        _check.phone_margin = static_cast<double>(command_fit - decoder.acoustic_score()) / word_frames;
    }
    if (_commands.size() > 1) {
        std::vector<std::string> others = _commands;
        std::erase(others, command);
        const std::string search = _grammar_for(others);
        // The best path through the other commands, sounds and grammar alike: an N-best margin.
        const std::string next = decoder.decode(search.c_str(), _audio.data(), _audio.size());
        _check.runner_up = next.empty() ? 1e9 : static_cast<double>(command_score - decoder.score()) / word_frames;
    }
    if (!_model.phone_model.empty() && _check.phone_margin < -kRejectMargin) return none("free phones fit far better");
    if (_commands.size() > 1 && _check.runner_up < kRunnerUpMargin) return none("another command fits better");
    // Last, as it takes longest: everyday words, strung as freely as phones but each a real word,
    // must not explain the audio about as well. A short word ("okay", "fine") fits a command's
    // grammar and free phones alike; only other words tell it apart. A command of one syllable
    // is not held to it: everyday words a sound away from it ("but", "got" for "cut") fit it as
    // well as it fits itself, so it would never be heard.
    if (syllables > 1) {
        decoder.decode(_everyday_search.c_str(), _audio.data(), _audio.size());
        _check.everyday_margin = static_cast<double>(command_fit - decoder.acoustic_score());
        if (_check.everyday_margin < kEverydayMargin) return none("everyday words fit about as well");
    }
    _check.verdict = command;
    return command;
}

void PocketSphinxEngine::_begin_phrase() {
    _phrase_open = true;
    _stretch_open = true;
    _stretches = 1;
    _quiet = 0;
    _early_command.reset();
    _phrase_start = _position - _audio.size();
}

void PocketSphinxEngine::_end_phrase(const std::string& command) {
    std::string dictated;
    if (_dictating_phrase) {
        if (command.empty()) _feed_dictation();
        ps_end_utt(_dictation->ps);
        _dictating_phrase = false;
        if (command.empty()) dictated = _dictation->hypothesis();
    }
    // Two phrases ending in one block make one result.
    auto join = [](std::string& to, const std::string& more) {
        if (!more.empty()) to = to.empty() ? more : to + " " + more;
    };
    join(_final, command);
    join(_dictated, dictated);
    const double scale = static_cast<double>(_samplerate) / kModelRate;
    _last_phrase = {static_cast<size_t>(static_cast<double>(_phrase_start) * scale),
                    static_cast<size_t>(static_cast<double>(_position) * scale)};
    _phrase_open = false;
    _stretch_open = false;
    _audio.clear();
    _fed = 0;
}

void PocketSphinxEngine::_frame(const short* frame) {
    const bool speech = _detector.frame(frame);
    _audio.insert(_audio.end(), frame, frame + kFrame);
    _position += kFrame;
    if (!_phrase_open) {
        if (!speech) {
            // Keep only the lead-in before speech.
            if (_audio.size() > 2 * kLeadFrames * kFrame)
                _audio.erase(_audio.begin(), _audio.end() - static_cast<long>(kLeadFrames * kFrame));
            return;
        }
        _begin_phrase();
        return;
    }
    if (speech) {
        if (!_stretch_open) ++_stretches;
        _stretch_open = true;
        _quiet = 0;
        _early_command.reset();
    } else {
        ++_quiet;
    }
    // The check runs once the quiet has lasted kCheckAfter, while the rest of kEndSilence is still
    // arriving, so a command acts as soon as its pause is over, not a check's time later. It
    // counts only if the quiet then lasts; speech that resumes makes the stretch go on.
    const bool may_be_command = _stretches == 1 && _audio.size() <= (kMaxCommandFrames + kLeadFrames + kEndSilence) * kFrame;
    if (_stretch_open && _quiet == kCheckAfter && may_be_command) _early_command = _command_of_stretch();
    if (_stretch_open && _quiet >= kEndSilence) {
        _stretch_open = false;
        // Only a phrase's first stretch, said after a pause, can be a command.
        if (may_be_command) {
            const std::string command = _early_command ? *_early_command : _command_of_stretch();
            _early_command.reset();
            if (!command.empty()) {
                _end_phrase(command);
                return;
            }
        }
    }
    const int pause = _dictation ? _dictation_pause : kPhrasePause;
    if ((!_stretch_open && _quiet >= pause) || _audio.size() >= kMaxPhraseFrames * kFrame) _end_phrase("");
}

bool PocketSphinxEngine::accept_waveform(const short* samples, size_t count) {
    _final.clear();
    _dictated.clear();
    bool completed = false;
    _resampled.clear();
    _resampler.process(samples, count, _resampled);
    for (const short sample : _resampled) {
        // A faint noise floor under the audio: microphones that gate their noise deliver exact
        // zeros, whose spectrum has no logarithm and throws the cepstral mean far off.
        _noise_state = _noise_state * 1664525u + 1013904223u;
        const double white = (static_cast<double>(_noise_state >> 8) / 16777216.0 - 0.5) * 2;
        _noise_filter[0] = 0.997 * _noise_filter[0] + 0.03 * white;
        _noise_filter[1] = 0.96 * _noise_filter[1] + 0.1 * white;
        _noise_filter[2] = 0.6 * _noise_filter[2] + 0.2 * white;
        const double noise = 30 * (_noise_filter[0] + _noise_filter[1] + _noise_filter[2] + 0.2 * white);
        _piece.push_back(static_cast<short>(std::clamp(std::lround(sample + noise), -32768L, 32767L)));
        if (_piece.size() < kFrame) continue;
        const bool was_open = _phrase_open;
        _frame(_piece.data());
        _piece.clear();
        if (was_open && !_phrase_open) completed = true;
    }
    // The dictation decoder hears the block now, not once the phrase has ended.
    _feed_dictation();
    return completed;
}

std::string PocketSphinxEngine::result() { return result_json("text", _final); }

// The phrase is known only once it has been checked as a whole.
std::string PocketSphinxEngine::partial_result() { return result_json("partial", ""); }

void PocketSphinxEngine::reset() {
    if (_dictating_phrase) ps_end_utt(_dictation->ps);
    _dictating_phrase = false;
    _resampler.reset();
    _detector.reset();
    _audio.clear();
    _piece.clear();
    _fed = 0;
    _position = 0;
    _phrase_open = false;
    _stretch_open = false;
    _stretches = 0;
    _quiet = 0;
    _early_command.reset();
    _last_phrase = {0, 0};
    _final.clear();
    _dictated.clear();
    _noise_state = 1;
    std::fill(std::begin(_noise_filter), std::end(_noise_filter), 0.0);
}

}  // namespace zv
