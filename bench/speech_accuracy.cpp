// How well the voice commands are heard and what dictation types: every shipped phrase, everyday
// sentences, short words and replies said alone or opening a sentence, commands followed by more
// words, and dictated sentences with commas, spoken by synthetic voices at run time (espeak-ng, and
// flite's and festival's voices made from recordings of people), under a faint room noise, go
// through the recogniser as the program runs it (44100 Hz, blocks of 8000 samples, the real
// PocketSphinx engine, blocks handed over as a microphone delivers them, each taking the
// recogniser thread's processor time) and through the speech
// module's matching rule (the longest command in use that the phrase holds as whole words fires).
// Three sets of voices, words and sentences: the engine's settings were chosen on the tuning and
// development sets; the held-out set (other voices, synthesisers, speeds, pitches, rooms and
// microphones, other words and sentences) is the one to judge it by. The held-out set also plays
// the recordings of people that Debian's pocketsphinx-testdata ships, none of which is a command,
// and each set says its commands again through microphones at 8000, 11025, 22050 and 48000 Hz.
// Per set it prints each phrase's rate, the wrong-command pairs, what fired that nobody said, the
// commands heard while dictating, whether dictated sentences came out as one line each, speech that
// no phrase took in, and the latencies from the end of speech to the phrase (a command, "stop
// dictation" after a long sentence). Targets: >= 90 % of commands right, <= 1 % a different
// command, <= 3 % of short words or of sentences fire anything, commands while dictating >= 95 %,
// >= 95 % of comma sentences one line, no item loses 100 ms of speech, command latency median
// <= 0.5 s, "stop dictation" after a long sentence within 1 s. Pin it to a core:
// taskset -c N build/bench/bench_speech_accuracy. All audio is the same on every run (sox -R,
// fixed noise seeds).
#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "scripts/speech_module/speech_position.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/speech_audio.h"

namespace {

namespace fs = std::filesystem;
using zv::test::Samples;

constexpr int kRate = 44100;
// Seconds of quiet that end a dictated phrase, as config.json ships it.
constexpr double kDictationPause = 1.0;

const std::vector<std::string> kVoiceCommands = {
    "left click", "right click", "double click", "scroll up",    "scroll down",     "copy",
    "paste",      "cut",         "undo",         "save",         "select all",      "press enter",
    "press escape", "start dictation", "stop dictation", "next mode"};
const std::vector<std::string> kHeadMouseCommands = {"center box", "next mode"};

// What each set says besides the commands; no two sets share a line.
struct Corpus {
    std::vector<std::string> sentences;         // everyday sentences, some with command words
    std::vector<std::string> short_words;       // short words and replies said alone
    std::vector<std::string> openers;           // sentences that open with one and a comma
    std::vector<std::string> command_and_more;  // a command's words, more words in the same breath
    std::vector<std::string> comma_sentences;   // dictated, with commas
    std::string long_sentence;                  // dictated, about eight seconds
};

const Corpus kTuning = {
    {"good evening to all of you", "can you copy me on that", "save me a seat", "i will call you back later",
     "the meeting starts at noon", "please pass the salt", "let me know when you are ready",
     "where did i leave my keys", "that was a close call", "we need to cut costs this year",
     "the next train leaves at five", "i would like a cup of coffee", "turn left at the corner",
     "she likes to paste pictures in her album", "what time is it", "open the window please"},
    {"okay", "yes", "no", "fine", "hello", "great", "sure", "really", "well", "right", "thanks", "maybe"},
    {"okay, i will send it tomorrow", "well, i think we should go", "sure, that sounds fine", "yes, i will be there"},
    {"press enter and wait for a moment", "copy the whole paragraph", "scroll down a little more"},
    {"when you arrive, please call me", "if it rains, we will stay inside", "after lunch, we can go for a walk"},
    "the committee met on tuesday afternoon to discuss the new budget for the library and the park and decided "
    "to postpone the vote until next month"};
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

// A sentence whose commas are paused at as a person may: each part said on its own, `pause`
// seconds of quiet between them.
Samples say_with_pauses(const std::string& text, const Voice& voice, double pause) {
    Samples out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        Samples part = say(text.substr(at, comma - at), voice);
        // Each part without the synthesiser's own quiet around it.
        short peak = 1;
        for (short s : part) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
        size_t begin = 0, end = part.size();
        while (begin < end && std::abs(part[begin]) * 100 < peak) ++begin;
        while (end > begin && std::abs(part[end - 1]) * 100 < peak) --end;
        if (!out.empty()) out.resize(out.size() + static_cast<size_t>(pause * kRate), 0);
        out.insert(out.end(), part.begin() + static_cast<long>(begin), part.begin() + static_cast<long>(end));
        at = comma + 1;
    }
    return out;
}

// A room's noise: pink, at about `level` RMS, the same for the same seed.
void add_room(Samples& audio, double level, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    double b[7] = {0, 0, 0, 0, 0, 0, 0};
    for (auto& s : audio) {
        const double w = white(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        s = static_cast<short>(std::clamp(std::lround(s + pink * level / 3), -32768L, 32767L));
    }
}

enum class Kind { command, sentence, short_word, opener, command_and_more, recording, comma, paused_comma, long_sentence };

// One thing said, where it lies in the stream.
struct Item {
    std::string text;
    Kind kind;
    size_t start = 0, speech_end = 0;
    std::vector<std::pair<size_t, size_t>> loud;  // 10 ms frames of speech, before the room's noise
    bool is_command() const { return kind == Kind::command; }
};

struct Stream {
    explicit Stream(int r = kRate) : rate(r) { audio.resize(static_cast<size_t>(r)); }
    int rate;
    Samples audio;
    std::vector<Item> items;
    void add(const std::string& text, Kind kind, const Samples& speech, double pause = 2.0) {
        Item item{text, kind, audio.size(), audio.size(), {}};
        // The speech ends where the synthesiser's sound has faded to 1 % of its peak.
        short peak = 1;
        for (short s : speech) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
        size_t end = speech.size();
        while (end > 0 && std::abs(speech[end - 1]) * 100 < peak) --end;
        item.speech_end = audio.size() + end;
        const size_t frame = static_cast<size_t>(rate / 100);
        for (size_t f = 0; f + frame <= speech.size(); f += frame) {
            short top = 0;
            for (size_t i = f; i < f + frame; ++i) top = std::max<short>(top, static_cast<short>(std::abs(speech[i])));
            if (top * 100 >= peak) item.loud.push_back({audio.size() + f, audio.size() + f + frame});
        }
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
    };
    std::vector<Fire> fires;
    // Per item, the lines typed while it was the latest thing said.
    std::map<size_t, std::vector<std::string>> typed;
    // Where the engine's phrases lay, in samples.
    std::vector<std::pair<size_t, size_t>> phrases;
    double busy_seconds = 0;
};

// The longest command in use that the phrase holds, as the speech module matches.
std::string match(const std::string& phrase, std::vector<std::string> commands) {
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& c : commands)
        if (zv::SpeechPosition::holds_words(phrase, c)) return c;
    return "";
}

Heard listen(const Stream& stream, const std::vector<std::string>& commands, bool act_on_dictation) {
    const auto model = zv::find_pocketsphinx_model(zv::test::kDebianSpeechModel);
    zv::PocketSphinxEngine* engine = nullptr;
    zv::Ask_QOLA qola(std::make_unique<Fed>(stream.rate), [&](int rate) {
        auto made = std::make_unique<zv::PocketSphinxEngine>(*model, rate, kDictationPause);
        engine = made.get();
        return made;
    });
    qola.set_commands(commands);
    auto writer = std::make_shared<Collect>();
    Heard heard;
    std::string last;
    size_t item = 0;
    std::pair<size_t, size_t> phrase{0, 0};
    // The blocks come in real time; the recogniser takes each as soon as it is there and done
    // with the last, so a slow step delays the ones after it.
    double clock = 0;
    const size_t block = zv::Ask_QOLA::kBlockFrames;
    for (size_t at = 0; at + block <= stream.audio.size(); at += block) {
        while (item + 1 < stream.items.size() && stream.items[item + 1].start <= at) ++item;
        qola._callback(stream.audio.data() + at, block, "");
        // The recogniser's own processor time: what other programs take of the core is not its.
        const double t0 = zv::bench::thread_seconds();
        qola._perform_action();
        const double busy = zv::bench::thread_seconds() - t0;
        heard.busy_seconds += busy;
        clock = std::max(clock, static_cast<double>(at + block) / stream.rate) + busy;
        if (engine->last_phrase() != phrase) {
            phrase = engine->last_phrase();
            heard.phrases.push_back(phrase);
        }
        const std::string command = match(qola.current_phrase(), commands);
        if (!command.empty() && command != last) {
            const Item& it = stream.items[item];
            heard.fires.push_back({command, item, clock - static_cast<double>(it.speech_end) / stream.rate});
            if (act_on_dictation && command == "start dictation") qola.connect_to_writer(writer);
            if (act_on_dictation && command == "stop dictation") qola.disconnect_from_writer();
        }
        last = command;
        for (auto& t : writer->typed) heard.typed[item].push_back(t);
        writer->typed.clear();
    }
    return heard;
}

struct Tally {
    std::map<std::string, std::map<std::string, int>> said_ran;  // phrase -> what ran ("" missed)
    std::vector<double> latency;
    std::map<Kind, std::pair<int, int>> fired;  // fired, said
    std::vector<std::string> fired_lines;
    int while_dictating = 0, heard_while_dictating = 0, typed_commands = 0, first_sentences = 0, first_typed = 0;
    std::map<std::string, std::pair<int, int>> dictating_phrase;  // heard, said
    std::map<Kind, std::pair<int, int>> one_line;              // one line, dictated
    std::map<Kind, int> dictation_fired;                        // ran a command while dictating
    std::vector<std::string> split_lines;
    int items = 0, lost_items = 0;
    double most_lost = 0;
    std::vector<std::string> lost_lines;
    std::vector<double> stop_latency;
    std::map<int, std::map<std::string, int>> rate_ran;  // rate -> right, wrong, missed
    double audio_seconds = 0, busy_seconds = 0;
};

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::command: return "commands";
        case Kind::sentence: return "everyday sentences";
        case Kind::short_word: return "short words alone";
        case Kind::opener: return "sentences opening with a short word";
        case Kind::command_and_more: return "a command's words and more";
        case Kind::recording: return "recordings of people";
        case Kind::comma: return "comma sentences";
        case Kind::paused_comma: return "comma sentences, paused at each comma";
        case Kind::long_sentence: return "long sentences";
    }
    return "";
}

// Speech of each item that no phrase of the engine took in.
void count_lost(const Stream& stream, const Heard& heard, const std::string& voice, Tally& tally) {
    for (const auto& it : stream.items) {
        size_t lost = 0;
        for (const auto& [from, to] : it.loud) {
            bool in = false;
            for (const auto& [begin, end] : heard.phrases) in = in || (begin <= from && to <= end);
            if (!in) lost += to - from;
        }
        const double seconds = static_cast<double>(lost) / stream.rate;
        ++tally.items;
        tally.most_lost = std::max(tally.most_lost, seconds);
        if (seconds >= 0.1) {
            ++tally.lost_items;
            char line[64];
            std::snprintf(line, sizeof line, "%.2f s", seconds);
            tally.lost_lines.push_back("  \"" + it.text + "\" (" + voice + ") lost " + line);
        }
    }
}

// Counts one stream's commands and the things that are none.
void count(const Stream& stream, const Heard& heard, const std::string& voice, Tally& tally) {
    for (size_t i = 0; i < stream.items.size(); ++i) {
        std::vector<const Heard::Fire*> fires;
        for (const auto& f : heard.fires)
            if (f.item == i) fires.push_back(&f);
        const Item& it = stream.items[i];
        if (it.is_command()) {
            std::string ran;
            for (const auto* f : fires) ran += (ran.empty() ? "" : " + ") + f->command;
            tally.said_ran[it.text][ran]++;
            if (ran == it.text) tally.latency.push_back(fires.front()->latency);
        } else {
            auto& [fired, said] = tally.fired[it.kind];
            ++said;
            if (!fires.empty()) {
                ++fired;
                tally.fired_lines.push_back("  " + std::string(kind_name(it.kind)) + ": \"" + it.text + "\" (" + voice +
                                            ") ran " + fires.front()->command);
            }
        }
    }
    count_lost(stream, heard, voice, tally);
}

std::string pct(int part, int whole) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", whole ? 100.0 * part / whole : 0.0);
    return buf;
}

// Recordings of people from Debian's pocketsphinx-testdata, none of them a command.
std::vector<std::pair<std::string, Samples>> recordings() {
    std::vector<std::pair<std::string, Samples>> out;
    const fs::path data = "/usr/share/pocketsphinx/test/data";
    if (!fs::exists(data)) return out;
    auto add = [&](const std::string& name, const std::vector<std::string>& input) {
        if (fs::exists(input.back())) out.push_back({"recording " + name, converted(input, "")});
    };
    for (const char* raw : {"goforward.raw", "numbers.raw", "something.raw"})
        add(raw, {"-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16", "-c", "1", "-L", (data / raw).string()});
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "cards/00" + std::to_string(n) + ".wav";
        add(name, {(data / name).string()});
    }
    for (const auto& f : fs::directory_iterator(data / "librivox"))
        if (f.path().extension() == ".wav") add("librivox/" + f.path().filename().string(), {f.path().string()});
    std::sort(out.begin(), out.end());
    return out;
}

double median(const std::vector<double>& v) { return v.empty() ? 0 : zv::bench::median(v); }

void report(const std::string& set, const Tally& t, benchmark::State& state) {
    std::printf("\n=== %s ===\n", set.c_str());
    int right = 0, wrong = 0, missed = 0, total = 0;
    std::vector<std::string> pairs;
    std::printf("%-16s %6s %6s %6s\n", "phrase", "right", "wrong", "missed");
    for (const auto& [said, ran] : t.said_ran) {
        int r = 0, w = 0, m = 0;
        for (const auto& [what, n] : ran) {
            if (what == said)
                r += n;
            else if (what.empty())
                m += n;
            else {
                w += n;
                pairs.push_back("  \"" + said + "\" ran \"" + what + "\" " + std::to_string(n) + "x");
            }
        }
        std::printf("%-16s %3d/%-2d %6d %6d\n", said.c_str(), r, r + w + m, w, m);
        right += r, wrong += w, missed += m, total += r + w + m;
    }
    std::printf("commands: %d/%d right (%s), %d a different command (%s), %d missed   [targets >= 90 %%, <= 1 %%]\n",
                right, total, pct(right, total).c_str(), wrong, pct(wrong, total).c_str(), missed);
    for (const auto& p : pairs) std::printf("%s\n", p.c_str());
    for (const auto& [rate, ran] : t.rate_ran) {
        const int n = ran.count("right") ? ran.at("right") : 0, w = ran.count("wrong") ? ran.at("wrong") : 0,
                  m = ran.count("missed") ? ran.at("missed") : 0;
        std::printf("  microphone at %5d Hz: %d/%d right (%s), %d a different command, %d missed\n", rate, n, n + w + m,
                    pct(n, n + w + m).c_str(), w, m);
    }
    for (const auto& [kind, fs] : t.fired)
        std::printf("%s that fired a command: %d/%d (%s)%s\n", kind_name(kind), fs.first, fs.second,
                    pct(fs.first, fs.second).c_str(),
                    kind == Kind::short_word || kind == Kind::sentence ? "   [target <= 3 %]" : "");
    for (const auto& l : t.fired_lines) std::printf("%s\n", l.c_str());
    std::printf("while dictating: %d/%d commands heard (%s) [target >= 95 %%]:", t.heard_while_dictating,
                t.while_dictating, pct(t.heard_while_dictating, t.while_dictating).c_str());
    for (const auto& [phrase, hs] : t.dictating_phrase) std::printf(" \"%s\" %d/%d", phrase.c_str(), hs.first, hs.second);
    std::printf("; typed command phrases: %d; first sentence after \"start dictation\" typed: %d/%d\n", t.typed_commands,
                t.first_typed, t.first_sentences);
    for (const auto& [kind, ls] : t.one_line) {
        const auto fired = t.dictation_fired.count(kind) ? t.dictation_fired.at(kind) : 0;
        std::printf("dictated %s typed as one line: %d/%d (%s)%s; ran a command: %d\n", kind_name(kind), ls.first,
                    ls.second, pct(ls.first, ls.second).c_str(),
                    kind == Kind::comma || kind == Kind::paused_comma ? "   [target >= 95 %]" : "", fired);
    }
    for (const auto& l : t.split_lines) std::printf("%s\n", l.c_str());
    std::printf("items that lost 100 ms of speech or more: %d/%d; most lost %.2f s   [target none]\n", t.lost_items,
                t.items, t.most_lost);
    for (const auto& l : t.lost_lines) std::printf("%s\n", l.c_str());
    std::vector<double> lat = t.latency;
    std::sort(lat.begin(), lat.end());
    std::printf("latency, end of speech to phrase (right commands): median %.2f s, max %.2f s   [target median <= 0.5 s]\n",
                median(lat), lat.empty() ? 0 : lat.back());
    std::vector<double> stop = t.stop_latency;
    std::sort(stop.begin(), stop.end());
    std::printf("\"stop dictation\" after a long sentence: heard %zu times, latency median %.2f s, max %.2f s   [target <= 1 s]\n",
                stop.size(), median(stop), stop.empty() ? 0 : stop.back());
    std::printf("recogniser time: %.1f %% of the audio's duration\n", 100 * t.busy_seconds / t.audio_seconds);
    state.counters["right_pct"] = total ? 100.0 * right / total : 0;
    state.counters["wrong_pct"] = total ? 100.0 * wrong / total : 0;
    state.counters["dictating_heard_pct"] = t.while_dictating ? 100.0 * t.heard_while_dictating / t.while_dictating : 0;
    state.counters["latency_median_s"] = median(lat);
}

// A stream in the voice's room, heard with `commands` in use, and counted.
void hear_in_room(Stream& stream, const std::vector<std::string>& commands, const Voice& voice, unsigned& seed,
                  Tally& tally) {
    add_room(stream.audio, voice.noise, seed++);
    const Heard heard = listen(stream, commands, false);
    count(stream, heard, voice.name, tally);
    tally.audio_seconds += static_cast<double>(stream.audio.size()) / stream.rate;
    tally.busy_seconds += heard.busy_seconds;
}

// The voice mode, head_mouse and dictation, as one voice says them.
void run_voice(const Voice& voice, const Corpus& corpus, bool with_recordings, unsigned& seed, Tally& tally) {
    // The voice mode: every command, then what is none.
    Stream voice_mode;
    for (const auto& c : kVoiceCommands) voice_mode.add(c, Kind::command, say(c, voice));
    for (const auto& s : corpus.sentences) voice_mode.add(s, Kind::sentence, say(s, voice));
    for (const auto& s : corpus.short_words) voice_mode.add(s, Kind::short_word, say(s, voice));
    for (const auto& s : corpus.openers) voice_mode.add(s, Kind::opener, say(s, voice));
    for (const auto& s : corpus.command_and_more) voice_mode.add(s, Kind::command_and_more, say(s, voice));
    if (with_recordings)
        for (const auto& [name, audio] : recordings()) voice_mode.add(name, Kind::recording, audio);
    hear_in_room(voice_mode, kVoiceCommands, voice, seed, tally);

    // head_mouse: its two phrases, and the short words.
    Stream head;
    for (const auto& c : kHeadMouseCommands) head.add(c, Kind::command, say(c, voice));
    for (const auto& s : corpus.short_words) head.add(s, Kind::short_word, say(s, voice));
    hear_in_room(head, kHeadMouseCommands, voice, seed, tally);

    // Dictation, switched on and off by voice: sentences, comma sentences said as the voice says
    // them and with a person's pauses at the commas, commands' words with more, and a long
    // sentence with "stop dictation" after it.
    Stream dictation;
    const double pauses[] = {0.35, 0.5, 0.65};
    dictation.add("start dictation", Kind::command, say("start dictation", voice), 2.5);
    dictation.add(corpus.sentences[0], Kind::sentence, say(corpus.sentences[0], voice), 2.5);
    dictation.add("next mode", Kind::command, say("next mode", voice), 2.5);
    dictation.add(corpus.sentences[1], Kind::sentence, say(corpus.sentences[1], voice), 2.5);
    for (size_t i = 0; i < corpus.comma_sentences.size(); ++i) {
        const auto& s = corpus.comma_sentences[i];
        dictation.add(s, Kind::comma, say(s, voice), 2.5);
        dictation.add(s, Kind::paused_comma, say_with_pauses(s, voice, pauses[i % 3]), 2.5);
    }
    for (const auto& s : corpus.openers) dictation.add(s, Kind::opener, say(s, voice), 2.5);
    for (const auto& s : corpus.command_and_more) dictation.add(s, Kind::command_and_more, say(s, voice), 2.5);
    dictation.add(corpus.long_sentence, Kind::long_sentence, say(corpus.long_sentence, voice), 1.5);
    dictation.add("stop dictation", Kind::command, say("stop dictation", voice), 2.5);
    add_room(dictation.audio, voice.noise, seed++);
    const Heard dictated = listen(dictation, kVoiceCommands, true);
    tally.busy_seconds += dictated.busy_seconds;
    tally.audio_seconds += static_cast<double>(dictation.audio.size()) / kRate;
    count_lost(dictation, dictated, voice.name + ", dictating", tally);
    bool dictating = false;
    for (size_t i = 0; i < dictation.items.size(); ++i) {
        const auto& it = dictation.items[i];
        const Heard::Fire* own = nullptr;
        int fires = 0;
        for (const auto& f : dictated.fires)
            if (f.item == i) {
                ++fires;
                if (f.command == it.text) own = &f;
            }
        const auto typed = dictated.typed.count(i) ? dictated.typed.at(i) : std::vector<std::string>{};
        if (it.is_command() && it.text != "start dictation" && dictating) {
            ++tally.while_dictating;
            tally.dictating_phrase[it.text].second++;
            if (own) {
                ++tally.heard_while_dictating;
                tally.dictating_phrase[it.text].first++;
                if (it.text == "stop dictation" && i > 0 && dictation.items[i - 1].kind == Kind::long_sentence)
                    tally.stop_latency.push_back(own->latency);
            }
        }
        if (it.is_command()) tally.typed_commands += static_cast<int>(typed.size());
        if (!it.is_command() && dictating) {
            if (i > 0 && dictation.items[i - 1].text == "start dictation") {
                ++tally.first_sentences;
                if (!typed.empty()) ++tally.first_typed;
            }
            auto& [one, said] = tally.one_line[it.kind];
            ++said;
            if (typed.size() == 1) {
                ++one;
            } else {
                std::string lines;
                for (const auto& l : typed) lines += " | " + l;
                tally.split_lines.push_back("  " + std::string(kind_name(it.kind)) + ": \"" + it.text + "\" (" +
                                            voice.name + ") typed " + std::to_string(typed.size()) + " lines" + lines);
            }
            if (fires) tally.dictation_fired[it.kind]++;
        }
        if (it.text == "start dictation" && own) dictating = true;
        if (it.text == "stop dictation" && own) dictating = false;
    }

    // The commands again, through microphones of other rates.
    for (const int rate : {8000, 11025, 22050, 48000}) {
        Stream at_rate(rate);
        for (const auto& c : kVoiceCommands) at_rate.add(c, Kind::command, say(c, voice, rate));
        add_room(at_rate.audio, voice.noise, seed++);
        const Heard got = listen(at_rate, kVoiceCommands, false);
        for (size_t i = 0; i < at_rate.items.size(); ++i) {
            std::string ran;
            for (const auto& f : got.fires)
                if (f.item == i) ran += (ran.empty() ? "" : " + ") + f.command;
            tally.rate_ran[rate][ran == at_rate.items[i].text ? "right" : ran.empty() ? "missed" : "wrong"]++;
        }
    }
}

void run_set(benchmark::State& state, const std::string& set, const std::vector<Voice>& voices, const Corpus& corpus,
             bool with_recordings) {
    Tally tally;
    unsigned seed = 1;
    for (auto _ : state)
        for (const auto& voice : voices) run_voice(voice, corpus, with_recordings && &voice == &voices.front(), seed, tally);
    report(set, tally, state);
}

enum class Set { development, held_out };

void BM_SpeechAccuracy(benchmark::State& state, Set set) {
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
    switch (set) {
        case Set::development:
            run_set(state, "development voices", kDevelopmentVoices, kDevelopment, false);
            break;
        case Set::held_out:
            run_set(state, "held-out voices (judge by these)", kHeldOutVoices, kHeldOut, true);
            break;
    }
}

BENCHMARK_CAPTURE(BM_SpeechAccuracy, development, Set::development)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SpeechAccuracy, held_out, Set::held_out)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
