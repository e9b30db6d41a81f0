// How well the voice commands are heard and what dictation types, in rooms a person talks in:
// every voice command of the voice mode, everyday sentences, replies said alone, sentences that open
// with a short word, commands' words with more, in a quiet room, over steady (pink) noise 25, 20, 15
// and 10 dB below the speech, under another voice (a synthetic talker and a recorded reader) 30, 25,
// 20 and 15 dB below; a command after a breath of 0.3, 0.5 and 1.2 s; head_mouse's commands and the
// replies; dictation switched on and off by voice: sentences, comma sentences said through and with
// a breath at each comma, "stop dictation" after breaths of 0.3, 0.5 and 0.8 s, a 60 s passage
// without a 1 s pause; a recorded reader alone for ten minutes; and the latency from the end of a
// command to its phrase through microphones at 8000, 11025, 16000 and 44100 Hz, in blocks of
// 0.1 s. Spoken by synthetic voices at run time (espeak-ng, and flite's and festival's voices made
// from recordings of people) and by recordings of people (Debian's pocketsphinx-testdata), through
// the recogniser as the program runs it (blocks handed over as a microphone delivers them, each
// taking the recogniser thread's processor time; the phrase is the command, as the speech module
// takes it). Two sets of speakers and words, below: settings are chosen on the development set, and
// the held-out set is the one to judge by. Dictated lines are scored by their words against the
// sentence (the share of its words typed in order). Pin it to a core:
// taskset -c N build/bench/bench_speech_accuracy --benchmark_filter=held_out
// All audio is the same on every run (sox -R, fixed noise seeds).
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/phrase_segmenter.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/speech_audio.h"

namespace {

namespace fs = std::filesystem;
using zv::test::Samples;

constexpr int kRate = 44100;
// Seconds of quiet that end a dictated line, as config.json ships it.
constexpr double kDictationPause = 1.0;

const std::vector<std::string> kVoiceCommands = {
    "left click", "right click", "double click", "scroll up",    "scroll down",     "copy",
    "paste",      "cut",         "undo",         "save",         "select all",      "press enter",
    "press escape", "start dictation", "stop dictation", "next mode"};
const std::vector<std::string> kHeadMouseCommands = {"center box", "next mode"};
// Said after a reply and a breath.
const std::vector<std::string> kAfterABreath = {"left click", "copy", "paste", "save", "scroll down", "undo",
                                                "next mode", "select all"};

// What each set says besides the commands; no two sets share a line.
struct Corpus {
    std::vector<std::string> sentences;         // everyday sentences, some with command words
    std::vector<std::string> short_words;       // short words and replies said alone
    std::vector<std::string> openers;           // sentences that open with one and a comma
    std::vector<std::string> command_and_more;  // a command's words, more words in the same breath
    std::vector<std::string> comma_sentences;   // dictated, with commas
    std::string long_sentence;                  // dictated, about eight seconds
};

const Corpus kDevelopment = {
    {"good morning everyone", "could you send me a copy of the report", "the scroll was very old",
     "i clicked on the link by mistake", "press the button to start the car", "how was your day",
     "it is raining outside", "thanks for your help", "the doctor will see you now", "select the best answer",
     "i need to save some money", "stop talking and listen", "the mode of transport was a bus",
     "can you undo the knot", "my right hand hurts", "double check the numbers"},
    {"hmm", "oh", "wow", "cool", "nice", "alright", "yeah", "nope", "hi there", "see you", "not really", "fair enough",
     "cheers", "good", "okay then", "of course"},
    {"no, not today", "right, let me check", "hello, how are you doing", "great, see you then", "hmm, i am not sure",
     "oh, that is a pity"},
    {"save, and then close the window", "undo that last change", "left click on the second line",
     "next mode is fine with me"},
    {"my sister, who lives in town, is visiting", "first, open the box, then read the note",
     "however, the results were not clear", "if you can, bring some bread", "at night, the house is quiet",
     "after the film, we went home"},
    "the children spent the whole afternoon building a little wooden boat in the garden and then they carried "
    "it down to the pond to see whether it would float"};
const Corpus kHeldOut = {
    {"it is a beautiful morning", "do you want some tea", "please paste the address here",
     "the children are playing in the garden", "we should start the meeting now", "the bus stop is around the corner",
     "next week is my birthday", "he made a left turn", "click here to continue", "i saved the file yesterday",
     "the page will scroll by itself", "can you select a colour", "copy that", "press the doorbell twice",
     "they managed to escape from the city", "the dog will cut across the field", "all right let us go",
     "i am going to the shops", "the lecture was about dictation", "undo the last change please"},
    {"perfect", "indeed", "absolutely", "hey", "sorry", "please", "exactly", "wait", "bye", "thank you", "no way",
     "got it", "oops", "awesome", "agreed", "sounds good", "me too", "why not", "all done", "go ahead"},
    {"stop, you are going too fast", "fine, we can try again later", "really, i had no idea",
     "thanks, that was helpful", "wait, where are you going", "sorry, i did not hear you", "so, what do we do now",
     "yes, i read your message"},
    {"paste it right here please", "cut the bread into slices", "select all the files in the folder",
     "stop dictation is what i said", "double click the icon to open it", "scroll up to the top of the page"},
    {"before we start, let me explain the rules", "in the morning, the streets are quiet",
     "although it was late, she kept working", "by the way, the meeting moved to friday",
     "to be honest, i prefer the old design", "as soon as you can, send me the file",
     "on monday and friday, i work from home", "when the rain stops, we will walk to the beach"},
    "yesterday my neighbour told me that the old bridge near the river will be closed for repairs during the "
    "whole summer so we will have to drive around through the village to reach the station"};

struct Voice {
    Voice(std::string n, std::string synth, std::string v, int words_a_minute = 0, std::string fx = "",
          double room = 30)
        : name(std::move(n)), synthesiser(std::move(synth)), voice(std::move(v)), speed(words_a_minute),
          effects(std::move(fx)), noise(room) {}
    std::string name;
    std::string synthesiser;  // "espeak", "flite" or "festival"
    std::string voice;
    int speed;                // espeak-ng words per minute, 0: its default
    std::string effects;      // sox effects after the conversion
    double noise;             // the room's noise level (RMS of 16-bit samples)
};

// The speakers, split before any setting of this round was tuned. A speaker is one of espeak-ng's
// accents, one of flite's or festival's voices (each made from recordings of one person) or one
// recorded person; its variants, speeds, pitches, rooms and sox changes are the same speaker.
// - Development (settings are chosen on it): espeak-ng en-us, en-gb, en-gb-scotland and en-029;
//   flite slt and awb; the recorded people of pocketsphinx-testdata's cards/ and of goforward.raw,
//   numbers.raw and something.raw. The engine tests use these speakers and the development words.
// - Held out (never used to decide; judge by it): espeak-ng en-us-nyc, en-gb-x-rp, en-gb-x-gbclan
//   and en-gb-x-gbcwmd; flite rms and kal (kal16 is kal too); festival ked; the reader of
//   librivox/ and the speaker of tidigits/.
// The two share no speaker, no word list and no sentence.
const std::vector<Voice> kDevelopmentVoices = {
    {"espeak en-us", "espeak", "en-us"},
    {"espeak en-gb+f3, reverberant room", "espeak", "en-gb+f3", 0, "reverb 40 50 60"},
    {"espeak en-gb-scotland fast", "espeak", "en-gb-scotland", 200},
    {"espeak en-029+m3 slow, lower pitch", "espeak", "en-029+m3", 140, "pitch -200"},
    {"flite slt, louder room", "flite", "slt", 0, "", 100},
    {"flite awb, headset band", "flite", "awb", 0, "highpass 250 lowpass 3500"},
};
const std::vector<Voice> kHeldOutVoices = {
    {"festival ked", "festival", "ked_diphone"},
    {"flite kal (8 kHz)", "flite", "kal"},
    {"flite rms slow, reverberant room", "flite", "rms", 0, "tempo 0.85 reverb 60 50 80"},
    {"espeak en-gb-x-rp+klatt4", "espeak", "en-gb-x-rp+klatt4"},
    {"espeak en-gb-x-gbclan fast, louder room", "espeak", "en-gb-x-gbclan", 190, "", 100},
    {"espeak en-gb-x-gbcwmd+m5, lower pitch, headset band", "espeak", "en-gb-x-gbcwmd+m5", 0,
     "pitch -200 highpass 250 lowpass 3500"},
    {"espeak en-us-nyc+annie slow, higher pitch", "espeak", "en-us-nyc+annie", 150, "pitch 200"},
};

// The samples of a sox input (a file, with its format options before it) at `rate` after `effects`.
Samples converted(const std::vector<std::string>& input, const std::string& effects, int rate = kRate) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < effects.size()) {
        const size_t end = std::min(effects.find(' ', at), effects.size());
        if (end > at) words.push_back(effects.substr(at, end - at));
        at = end + 1;
    }
    std::optional<Samples> samples = zv::test::sox_samples(input, rate, words);
    if (!samples) throw std::runtime_error("sox failed on " + input.back());
    return *samples;
}

Samples say(const std::string& text, const Voice& voice, int rate = kRate) {
    const std::string wav = zv::test::temp_file("zv-accuracy");
    std::vector<std::string> synth;
    std::string text_file;
    if (voice.synthesiser == "flite") {
        synth = {"flite", "-voice", voice.voice, "-t", text, "-o", wav};
    } else if (voice.synthesiser == "festival") {
        text_file = zv::test::temp_file("zv-accuracy");
        std::ofstream(text_file) << text << "\n";
        synth = {"text2wave", text_file, "-o", wav, "-eval", "(voice_" + voice.voice + ")"};
    } else {
        synth = {"espeak-ng", "-v", voice.voice, "-w", wav};
        if (voice.speed) synth.insert(synth.end(), {"-s", std::to_string(voice.speed)});
        synth.push_back(text);
    }
    const bool said = zv::test::run_program(synth) == 0;
    if (!text_file.empty()) fs::remove(text_file);
    if (!said) throw std::runtime_error(voice.synthesiser + " failed to say '" + text + "'");
    Samples samples = converted({wav}, voice.effects, rate);
    fs::remove(wav);
    return samples;
}

// What was said without the synthesiser's own quiet around it: from and to 1 % of its peak.
Samples trimmed(Samples part) {
    short peak = 1;
    for (short s : part) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    size_t begin = 0, end = part.size();
    while (begin < end && std::abs(part[begin]) * 100 < peak) ++begin;
    while (end > begin && std::abs(part[end - 1]) * 100 < peak) --end;
    return Samples(part.begin() + static_cast<long>(begin), part.begin() + static_cast<long>(end));
}

// A sentence whose commas are paused at as a person may: each part said on its own, `pause`
// seconds of quiet between them.
Samples say_with_pauses(const std::string& text, const Voice& voice, double pause) {
    Samples out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        if (!out.empty()) out.resize(out.size() + static_cast<size_t>(pause * kRate), 0);
        zv::test::append(out, trimmed(say(text.substr(at, comma - at), voice)));
        at = comma + 1;
    }
    return out;
}

// One thing said, where it lies in the stream.
enum class Kind { command, sentence, short_word, opener, command_and_more, comma, paused_comma, long_sentence, passage, talker };

struct Item {
    std::string text;
    Kind kind;
    size_t start = 0, speech_end = 0;
    std::string row;  // the row of the report it counts in
    bool is_command() const { return kind == Kind::command; }
};

struct Stream {
    explicit Stream(int r = kRate) : rate(r) { audio.resize(static_cast<size_t>(r)); }
    int rate;
    Samples audio;
    std::vector<Item> items;
    void add(const std::string& text, Kind kind, const Samples& speech, double pause, const std::string& row = "") {
        Item item{text, kind, audio.size(), audio.size(), row};
        // The speech ends where the synthesiser's sound has faded to 1 % of its peak.
        short peak = 1;
        for (short s : speech) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
        size_t end = speech.size();
        while (end > 0 && std::abs(speech[end - 1]) * 100 < peak) --end;
        item.speech_end = audio.size() + end;
        audio.insert(audio.end(), speech.begin(), speech.end());
        audio.resize(audio.size() + static_cast<size_t>(pause * rate), 0);
        items.push_back(item);
    }
};

// A microphone that the benchmark feeds block by block itself.
class Fed : public zv::AudioSource {
public:
    explicit Fed(int rate) : _rate(rate) {}
    std::optional<int> find() override { return _rate; }
    void open(int, size_t, Callback, Stopped) override {}
    void close() override {}

private:
    int _rate;
};

class Collect : public zv::TextWriter {
public:
    void type_write(const std::string& phrase) override { typed.push_back(phrase); }
    std::vector<std::string> typed;
};

// What the recogniser made of a stream, as the program would act on it.
struct Heard {
    struct Fire {
        std::string command;
        size_t item;
        double latency;
        bool dictating;
    };
    std::vector<Fire> fires;
    // Per item, the lines typed while it was the latest thing said.
    std::map<size_t, std::vector<std::string>> typed;
    double busy_seconds = 0;
};

Heard listen(const Stream& stream, const std::vector<std::string>& commands, bool act_on_dictation) {
    const auto model = zv::find_pocketsphinx_model(zv::test::kDebianSpeechModel);
    zv::Ask_QOLA qola(std::make_unique<Fed>(stream.rate), [&](int rate) {
        return std::make_unique<zv::PhraseSegmenter>(std::make_unique<zv::PocketSphinxEngine>(*model), rate,
                                                     kDictationPause);
    });
    qola.set_commands(commands);
    auto writer = std::make_shared<Collect>();
    Heard heard;
    std::string last;
    size_t item = 0;
    bool dictating = false;
    // The blocks come in real time; the recogniser takes each as soon as it is there and done
    // with the last, so a slow step delays the ones after it.
    double clock = 0;
    const size_t block = zv::Ask_QOLA::block_frames(stream.rate);
    for (size_t at = 0; at + block <= stream.audio.size(); at += block) {
        while (item + 1 < stream.items.size() && stream.items[item + 1].start <= at) ++item;
        qola._callback(stream.audio.data() + at, block, "");
        const double t0 = zv::bench::thread_seconds();
        qola._perform_action();
        const double busy = zv::bench::thread_seconds() - t0;
        heard.busy_seconds += busy;
        clock = std::max(clock, static_cast<double>(at + block) / stream.rate) + busy;
        const std::string phrase = qola.current_phrase();
        const bool command = std::find(commands.begin(), commands.end(), phrase) != commands.end();
        // What comes this soon after an item began cannot be its own: a phrase needs a pause
        // after its speech.
        const auto soon = [&](size_t of) { return at + block < stream.items[of].start + static_cast<size_t>(0.25 * stream.rate); };
        if (command && phrase != last) {
            size_t of = item;
            if (of > 0 && soon(of)) --of;
            const Item& it = stream.items[of];
            heard.fires.push_back({phrase, of, clock - static_cast<double>(it.speech_end) / stream.rate, dictating});
            if (act_on_dictation && phrase == "start dictation") {
                qola.connect_to_writer(writer);
                dictating = true;
            }
            if (act_on_dictation && phrase == "stop dictation") {
                qola.disconnect_from_writer();
                dictating = false;
            }
        }
        last = command ? phrase : "";
        for (auto& t : writer->typed) {
            // A line is typed when the command said after it acts: it belongs to what was dictated.
            size_t of = item;
            while (of > 0 && (soon(of) || stream.items[of].is_command())) --of;
            heard.typed[of].push_back(t);
        }
        writer->typed.clear();
    }
    return heard;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        std::string clean;
        for (char c : w)
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') clean += static_cast<char>(std::tolower(c));
        if (!clean.empty()) out.push_back(clean);
    }
    return out;
}

// The share of the sentence's words that the typed lines hold in order (their longest common run).
double word_score(const std::string& sentence, const std::vector<std::string>& lines) {
    const auto ref = words_of(sentence);
    std::string all;
    for (const auto& l : lines) all += l + " ";
    const auto got = words_of(all);
    std::vector<std::vector<int>> lcs(ref.size() + 1, std::vector<int>(got.size() + 1, 0));
    for (size_t i = 1; i <= ref.size(); ++i)
        for (size_t j = 1; j <= got.size(); ++j)
            lcs[i][j] = ref[i - 1] == got[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    return ref.empty() ? 0 : static_cast<double>(lcs[ref.size()][got.size()]) / static_cast<double>(ref.size());
}

struct Count {
    int right = 0, wrong = 0, missed = 0;
    int total() const { return right + wrong + missed; }
};

struct Tally {
    std::map<std::string, Count> rows;                           // commands per row
    std::map<std::string, std::map<std::string, int>> said_ran;  // quiet row: phrase -> what ran
    std::map<std::string, std::pair<int, int>> fired;           // what fired on nothing: fired, said
    std::vector<std::string> fired_lines;
    std::map<int, std::vector<double>> latency;                 // by rate
    std::map<std::string, std::pair<double, int>> dictated;     // word score sum, items
    std::map<std::string, std::pair<int, int>> one_line;        // one line, items
    int dictated_items = 0, dictated_fires = 0;
    std::vector<std::string> dictation_fire_lines;
    std::vector<std::string> split_lines;
    double audio_seconds = 0, busy_seconds = 0;
};

std::string pct(int part, int whole) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", whole ? 100.0 * part / whole : 0.0);
    return buf;
}

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::command: return "commands";
        case Kind::sentence: return "everyday sentences";
        case Kind::short_word: return "replies and short words alone";
        case Kind::opener: return "sentences opening with a short word";
        case Kind::command_and_more: return "a command's words and more";
        case Kind::comma: return "comma sentences";
        case Kind::paused_comma: return "comma sentences, a breath at each comma";
        case Kind::long_sentence: return "long sentences";
        case Kind::passage: return "60 s passage without a 1 s pause";
        case Kind::talker: return "a recorded reader alone, 10 min";
    }
    return "";
}

// Counts the commands of a stream in their rows, and what fired on things that are none.
void count(const Stream& stream, const Heard& heard, const std::string& voice, const std::string& mode, Tally& tally) {
    for (size_t i = 0; i < stream.items.size(); ++i) {
        const Item& it = stream.items[i];
        std::vector<const Heard::Fire*> fires;
        for (const auto& f : heard.fires)
            if (f.item == i) fires.push_back(&f);
        if (it.is_command()) {
            std::string ran;
            for (const auto* f : fires) ran += (ran.empty() ? "" : " + ") + f->command;
            Count& c = tally.rows[it.row];
            if (ran == it.text)
                ++c.right;
            else if (ran.empty())
                ++c.missed;
            else
                ++c.wrong;
            if (it.row == "quiet room") tally.said_ran[it.text][ran]++;
            if (ran == it.text && it.row.rfind("latency", 0) == 0)
                tally.latency[stream.rate].push_back(fires.front()->latency);
            if (ran != it.text && !ran.empty())
                tally.fired_lines.push_back("  " + it.row + ": \"" + it.text + "\" (" + voice + ") ran " + ran);
        } else {
            auto& [fired, said] = tally.fired[mode + ": " + kind_name(it.kind)];
            ++said;
            if (!fires.empty()) {
                ++fired;
                tally.fired_lines.push_back("  " + mode + ", " + kind_name(it.kind) + ": \"" + it.text + "\" (" + voice +
                                            ") ran " + fires.front()->command);
            }
        }
    }
    tally.busy_seconds += heard.busy_seconds;
    tally.audio_seconds += static_cast<double>(stream.audio.size()) / stream.rate;
}

// The recordings of people of a set, one after another.
Samples recorded(bool held_out) {
    if (!held_out) return zv::test::development_recordings(kRate);
    const fs::path data = "/usr/share/pocketsphinx/test/data";
    Samples out;
    if (!fs::exists(data / "librivox")) return out;
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(data / "librivox"))
        if (f.path().extension() == ".wav") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) zv::test::append(out, converted({f.string()}, ""));
    return out;
}

void report(const std::string& set, const Tally& t, benchmark::State& state) {
    std::printf("\n=== %s ===\n", set.c_str());
    std::printf("%-16s %6s %6s %6s   (quiet room)\n", "phrase", "right", "wrong", "missed");
    for (const auto& [said, ran] : t.said_ran) {
        int r = 0, w = 0, m = 0;
        for (const auto& [what, n] : ran) (what == said ? r : what.empty() ? m : w) += n;
        std::printf("%-16s %3d/%-2d %6d %6d\n", said.c_str(), r, r + w + m, w, m);
    }
    const Count quiet = t.rows.count("quiet room") ? t.rows.at("quiet room") : Count{};
    const double quiet_share = quiet.total() ? static_cast<double>(quiet.right) / quiet.total() : 0;
    for (const auto& [row, c] : t.rows) {
        const double share = c.total() ? static_cast<double>(c.right) / c.total() : 0;
        std::printf("commands, %-34s %3d/%-3d right (%s, %.0f %% of quiet), %d another command (%s), %d missed\n",
                    row.c_str(), c.right, c.total(), pct(c.right, c.total()).c_str(),
                    quiet_share ? 100 * share / quiet_share : 0.0, c.wrong, pct(c.wrong, c.total()).c_str(), c.missed);
    }
    for (const auto& [what, fs] : t.fired)
        std::printf("%s that ran a command: %d/%d (%s)\n", what.c_str(), fs.first, fs.second,
                    pct(fs.first, fs.second).c_str());
    for (const auto& l : t.fired_lines) std::printf("%s\n", l.c_str());
    std::printf("while dictating: %d of %d dictated items ran a command (%s)   [target <= 1 in 500]\n",
                t.dictated_fires, t.dictated_items, pct(t.dictated_fires, t.dictated_items).c_str());
    for (const auto& l : t.dictation_fire_lines) std::printf("%s\n", l.c_str());
    for (const auto& [kind, score] : t.dictated) {
        const auto lines = t.one_line.count(kind) ? t.one_line.at(kind) : std::pair<int, int>{};
        std::printf("dictated %s: words typed %.0f %% of the sentence's; one line: %d/%d\n", kind.c_str(),
                    score.second ? 100 * score.first / score.second : 0.0, lines.first, lines.second);
    }
    for (const auto& l : t.split_lines) std::printf("%s\n", l.c_str());
    for (const auto& [rate, lat] : t.latency) {
        std::vector<double> v = lat;
        std::sort(v.begin(), v.end());
        std::printf("latency at %5d Hz, end of speech to phrase: median %.2f s, max %.2f s (%zu commands)\n", rate,
                    v.empty() ? 0 : zv::bench::median(v), v.empty() ? 0 : v.back(), v.size());
    }
    std::printf("recogniser time: %.1f %% of the audio's duration\n", 100 * t.busy_seconds / t.audio_seconds);
    state.counters["quiet_right_pct"] = 100 * quiet_share;
    // The counts as they stand, for adding up runs split over cores.
    for (const auto& [row, c] : t.rows) std::printf("RAW row|%s|%d|%d|%d\n", row.c_str(), c.right, c.wrong, c.missed);
    for (const auto& [said, ran] : t.said_ran)
        for (const auto& [what, n] : ran) std::printf("RAW said|%s|%s|%d\n", said.c_str(), what.c_str(), n);
    for (const auto& [what, fs] : t.fired) std::printf("RAW fired|%s|%d|%d\n", what.c_str(), fs.first, fs.second);
    for (const auto& [rate, lat] : t.latency) {
        std::printf("RAW latency|%d|", rate);
        for (double l : lat) std::printf("%.3f,", l);
        std::printf("\n");
    }
    for (const auto& [kind, score] : t.dictated) {
        const auto lines = t.one_line.count(kind) ? t.one_line.at(kind) : std::pair<int, int>{};
        std::printf("RAW dictated|%s|%.4f|%d|%d|%d\n", kind.c_str(), score.first, score.second, lines.first, lines.second);
    }
    std::printf("RAW dictating|%d|%d\nRAW time|%.2f|%.2f\n", t.dictated_fires, t.dictated_items, t.busy_seconds,
                t.audio_seconds);
}

struct Set {
    std::string name;
    const std::vector<Voice>* voices;
    const Corpus* corpus;
    bool held_out;
};

// Adds a room to a stream: pink noise, or another voice looped, `below` dB under the speech.
Samples in_room(const Samples& audio, double level, double noise_below, const Samples* talker, double talker_below,
                unsigned seed) {
    Samples out = audio;
    if (noise_below > 0) zv::test::add_pink_noise(out, level - noise_below, seed);
    if (talker) zv::test::mix_in(out, *talker, level - talker_below - zv::test::speech_level(*talker, kRate));
    return out;
}

// ZV_SPEECH_PARTS="quiet,rooms": only those parts of a voice's run (quiet, head_mouse, rooms,
// breaths, latency, dictation); the parts left out still use up their seeds, so the others hear
// the same audio as in a whole run.
bool wanted(const char* part) {
    const char* only = std::getenv("ZV_SPEECH_PARTS");
    return !only || ("," + std::string(only) + ",").find("," + std::string(part) + ",") != std::string::npos;
}

void run_voice(const Set& set, size_t v, const Samples& reader, unsigned& seed, Tally& tally) {
    const Voice& voice = (*set.voices)[v];
    const Corpus& corpus = *set.corpus;
    auto commands_stream = [&](const std::string& row, int rate = kRate) {
        Stream s(rate);
        for (const auto& c : kVoiceCommands) s.add(c, Kind::command, say(c, voice, rate), 2.0, row);
        return s;
    };
    auto hear = [&](Stream& s, const std::vector<std::string>& commands, const std::string& mode) {
        zv::test::add_pink_noise(s.audio, 20 * std::log10(voice.noise), seed++);
        count(s, listen(s, commands, false), voice.name, mode, tally);
    };

    // The voice mode in a quiet room: every command, then what is none.
    if (!wanted("quiet")) seed++;
    else {
    Stream quiet = commands_stream("quiet room");
    for (const auto& s : corpus.sentences) quiet.add(s, Kind::sentence, say(s, voice), 2.0);
    for (const auto& s : corpus.short_words) quiet.add(s, Kind::short_word, say(s, voice), 2.0);
    for (const auto& s : corpus.openers) quiet.add(s, Kind::opener, say(s, voice), 2.0);
    for (const auto& s : corpus.command_and_more) quiet.add(s, Kind::command_and_more, say(s, voice), 2.0);
    hear(quiet, kVoiceCommands, "voice mode");
    }

    // head_mouse: its two phrases, and the replies.
    if (!wanted("head_mouse")) seed++;
    else {
    Stream head;
    for (const auto& c : kHeadMouseCommands) head.add(c, Kind::command, say(c, voice), 2.0, "head_mouse");
    for (const auto& s : corpus.short_words) head.add(s, Kind::short_word, say(s, voice), 2.0);
    hear(head, kHeadMouseCommands, "head_mouse");
    }

    // The commands in rooms: a fan, another voice of the set reading its sentences, a recorded reader.
    const Stream base = commands_stream("");
    const double level = zv::test::speech_level(base.audio, kRate);
    Samples talker;
    const Voice& other = (*set.voices)[(v + 1) % set.voices->size()];
    for (const auto& s : corpus.sentences) {
        zv::test::append(talker, trimmed(say(s, other)));
        talker.resize(talker.size() + kRate / 4, 0);
    }
    struct Room {
        std::string name;
        double noise_below;
        const Samples* talker;
        double talker_below;
    };
    std::vector<Room> rooms;
    for (double below : {25, 20, 15, 10}) rooms.push_back({"steady noise " + std::to_string(int(below)) + " dB below", below, nullptr, 0});
    for (double below : {30, 25, 20, 15})
        rooms.push_back({"synthetic talker " + std::to_string(int(below)) + " dB below", 0, &talker, below});
    if (!reader.empty())
        for (double below : {30, 25, 20, 15})
            rooms.push_back({"recorded reader " + std::to_string(int(below)) + " dB below", 0, &reader, below});
    for (const auto& room : rooms) {
        if (!wanted("rooms")) {
            seed += 2;
            continue;
        }
        Stream s = base;
        for (auto& it : s.items) it.row = room.name;
        s.audio = in_room(base.audio, level, room.noise_below, room.talker, room.talker_below, seed++);
        hear(s, kVoiceCommands, "voice mode, " + room.name);
    }

    // A command after a reply and a breath.
    for (double breath : {0.3, 0.5, 1.2}) {
        if (!wanted("breaths")) {
            seed++;
            continue;
        }
        Stream s;
        char row[64];
        std::snprintf(row, sizeof row, "after a reply and %.1f s of quiet", breath);
        for (size_t i = 0; i < kAfterABreath.size(); ++i) {
            const std::string& reply = corpus.short_words[i % corpus.short_words.size()];
            Samples said = trimmed(say(reply, voice));
            said.resize(said.size() + static_cast<size_t>(breath * kRate), 0);
            const size_t command_at = said.size();
            zv::test::append(said, trimmed(say(kAfterABreath[i], voice)));
            s.add(reply, Kind::short_word, Samples(said.begin(), said.begin() + static_cast<long>(command_at)), 0);
            s.add(kAfterABreath[i], Kind::command, Samples(said.begin() + static_cast<long>(command_at), said.end()), 2.0, row);
        }
        hear(s, kVoiceCommands, std::string("voice mode, replies before a breath"));
    }

    // Latency through microphones of other rates.
    for (const int rate : {8000, 11025, 16000, 44100}) {
        if (!wanted("latency")) {
            seed++;
            continue;
        }
        Stream s = commands_stream("latency at " + std::to_string(rate) + " Hz", rate);
        zv::test::add_pink_noise(s.audio, 20 * std::log10(voice.noise), seed++);
        count(s, listen(s, kVoiceCommands, false), voice.name, "latency", tally);
    }

    // Dictation switched on and off by voice.
    if (!wanted("dictation")) return;
    Stream d;
    d.add("start dictation", Kind::command, say("start dictation", voice), 2.5, "dictation on and off");
    for (size_t i = 0; i < 3; ++i) d.add(corpus.sentences[i], Kind::sentence, say(corpus.sentences[i], voice), 2.5);
    const double comma_breaths[] = {0.35, 0.5, 0.65};
    for (size_t i = 0; i < corpus.comma_sentences.size(); ++i) {
        const auto& s = corpus.comma_sentences[i];
        d.add(s, Kind::comma, say(s, voice), 2.5);
        d.add(s, Kind::paused_comma, say_with_pauses(s, voice, comma_breaths[i % 3]), 2.5);
    }
    for (const auto& s : corpus.openers) d.add(s, Kind::opener, say(s, voice), 2.5);
    for (const auto& s : corpus.command_and_more) d.add(s, Kind::command_and_more, say(s, voice), 2.5);
    d.add(corpus.long_sentence, Kind::long_sentence, say(corpus.long_sentence, voice), 2.5);
    for (double breath : {0.3, 0.5, 0.8}) {
        const std::string& s = corpus.sentences[3 + static_cast<size_t>(breath * 10) % 5];
        d.add(s, Kind::sentence, trimmed(say(s, voice)), breath);
        char row[64];
        std::snprintf(row, sizeof row, "\"stop dictation\" after %.1f s", breath);
        d.add("stop dictation", Kind::command, trimmed(say("stop dictation", voice)), 2.5, row);
        d.add("start dictation", Kind::command, say("start dictation", voice), 2.5, "dictation on and off");
    }
    // A passage of about 60 s, its sentences and clauses 0.3 to 0.7 s apart.
    {
        Samples passage;
        std::string text;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> gap(0.3, 0.7);
        for (size_t i = 0; passage.size() < static_cast<size_t>(60 * kRate); ++i) {
            const std::string& s = corpus.sentences[i % corpus.sentences.size()];
            zv::test::append(passage, trimmed(say(s, voice)));
            passage.resize(passage.size() + static_cast<size_t>(gap(random) * kRate), 0);
            text += s + " ";
        }
        d.add(text, Kind::passage, passage, 1.5);
    }
    d.add("stop dictation", Kind::command, say("stop dictation", voice), 2.5, "dictation on and off");
    zv::test::add_pink_noise(d.audio, 20 * std::log10(voice.noise), seed++);
    const Heard heard = listen(d, kVoiceCommands, true);
    count(d, heard, voice.name, "dictating", tally);
    for (size_t i = 0; i < d.items.size(); ++i) {
        const Item& it = d.items[i];
        if (it.is_command()) continue;
        // Dictating while it was said: what ran before it decides, not what it ran itself.
        bool dictating = false;
        for (const auto& f : heard.fires)
            if (f.item < i) dictating = f.command == "start dictation" ? true : f.command == "stop dictation" ? false : dictating;
        if (!dictating) continue;
        ++tally.dictated_items;
        for (const auto& f : heard.fires)
            if (f.item == i) {
                ++tally.dictated_fires;
                tally.dictation_fire_lines.push_back("  ran " + f.command + " while dictating \"" + it.text.substr(0, 60) +
                                                     "\" (" + voice.name + ")");
            }
        const auto typed = heard.typed.count(i) ? heard.typed.at(i) : std::vector<std::string>{};
        auto& [sum, n] = tally.dictated[kind_name(it.kind)];
        sum += word_score(it.text, typed);
        ++n;
        auto& [one, all] = tally.one_line[kind_name(it.kind)];
        ++all;
        if (it.kind == Kind::passage) {
            char line[160];
            std::snprintf(line, sizeof line, "  passage (%s): %zu lines, words %.0f %%", voice.name.c_str(), typed.size(),
                          100 * word_score(it.text, typed));
            tally.split_lines.push_back(line);
        } else if (typed.size() == 1) {
            ++one;
        } else {
            std::string lines;
            for (const auto& l : typed) lines += " | " + l;
            tally.split_lines.push_back("  " + std::string(kind_name(it.kind)) + ": \"" + it.text + "\" (" + voice.name +
                                        ") typed " + std::to_string(typed.size()) + " lines" + lines);
        }
    }
    tally.audio_seconds += static_cast<double>(d.audio.size()) / kRate;
    tally.busy_seconds += heard.busy_seconds;
}

void run_set(benchmark::State& state, const Set& set) {
    Tally tally;
    const Samples reader = recorded(set.held_out);
    for (auto _ : state) {
        for (size_t v = 0; v < set.voices->size(); ++v) {
            // ZV_SPEECH_VOICES="0,3": only those voices of the set (a run split over cores); their
            // seeds are those of a whole run.
            unsigned voice_seed = 1 + 1000 * static_cast<unsigned>(v);
            if (const char* only = std::getenv("ZV_SPEECH_VOICES");
                only && ("," + std::string(only) + ",").find("," + std::to_string(v) + ",") == std::string::npos)
                continue;
            run_voice(set, v, reader, voice_seed, tally);
            std::fprintf(stderr, "%s: %s done\n", set.name.c_str(), (*set.voices)[v].name.c_str());
        }
        // The recorded reader alone for ten minutes, in the voice mode (ZV_SPEECH_READER=0: not).
        const char* with_reader = std::getenv("ZV_SPEECH_READER");
        if (!reader.empty() && !(with_reader && std::string(with_reader) == "0")) {
            Stream s;
            s.audio.clear();
            while (s.audio.size() < static_cast<size_t>(600 * kRate)) zv::test::append(s.audio, reader);
            s.items.push_back({"the reader", Kind::talker, 0, s.audio.size(), ""});
            const Heard heard = listen(s, kVoiceCommands, false);
            count(s, heard, "recorded reader", "voice mode", tally);
            std::printf("a recorded reader alone for 10 min ran %zu commands [target <= 1]\n", heard.fires.size());
        }
    }
    report(set.name, tally, state);
}

void BM_SpeechAccuracy(benchmark::State& state, bool held_out) {
    if (!zv::find_pocketsphinx_model(zv::test::kDebianSpeechModel)) {
        state.SkipWithError("the PocketSphinx model is missing: run tools/setup.sh");
        return;
    }
    std::string cpu = "unknown";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("\nprocessor: %s; cores this process may use: %d; load average: %s\n", cpu.c_str(), CPU_COUNT(&cores),
                load.c_str());
    if (held_out)
        run_set(state, {"held-out speakers (judge by these)", &kHeldOutVoices, &kHeldOut, true});
    else
        run_set(state, {"development speakers (tuned on)", &kDevelopmentVoices, &kDevelopment, false});
}

BENCHMARK_CAPTURE(BM_SpeechAccuracy, development, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SpeechAccuracy, held_out, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
