// How well the voice commands are heard: every shipped phrase and everyday sentences, spoken by
// synthetic voices at run time (espeak-ng, and flite's and festival's voices made from recordings
// of people), under a faint room noise, go through the recogniser as the program runs it
// (44100 Hz, blocks of 8000 samples, the real PocketSphinx engine) and through the speech module's
// matching rule (the longest command in use that the phrase holds fires). Three sets of voices:
// the engine's settings were chosen on the tuning set and by studying the failures of the
// development set; the held-out set (other voices, synthesisers, speeds, pitches, rooms and
// microphones, and other sentences) is the one to judge it by. The held-out set also plays the
// recordings of people that Debian's pocketsphinx-testdata ships, none of which is a command. Per
// set it prints each phrase's rate, the wrong-command pairs, the sentences that fired, the commands
// heard while dictating and whether the first sentence after "start dictation" was typed, and the
// latency from the end of speech to the phrase. Targets: >= 95 % of commands right, <= 1 % a
// different command, <= 5 % of sentences fire anything, commands while dictating >= 95 %, latency
// median <= 0.5 s. Pin it to a core: taskset -c N build/bench/bench_speech_accuracy. All audio is
// the same on every run (sox -R, fixed noise seeds).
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

#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/speech_audio.h"

namespace {

namespace fs = std::filesystem;
using zv::test::Samples;

constexpr int kRate = 44100;

const std::vector<std::string> kVoiceCommands = {
    "left click", "right click", "double click", "scroll up",    "scroll down",     "copy",
    "paste",      "cut",         "undo",         "save",         "select all",      "press enter",
    "press escape", "start dictation", "stop dictation", "next mode"};
const std::vector<std::string> kHeadMouseCommands = {"center box", "next mode"};

// Everyday sentences, some sharing words with the commands; each set uses different ones.
const std::vector<std::string> kTuningSentences = {
    "good evening to all of you", "can you copy me on that", "save me a seat", "i will call you back later",
    "the meeting starts at noon", "please pass the salt", "let me know when you are ready",
    "where did i leave my keys", "that was a close call", "we need to cut costs this year",
    "the next train leaves at five", "i would like a cup of coffee", "turn left at the corner",
    "she likes to paste pictures in her album", "what time is it", "open the window please"};
const std::vector<std::string> kDevelopmentSentences = {
    "good morning everyone", "could you send me a copy of the report", "the scroll was very old",
    "i clicked on the link by mistake", "press the button to start the car", "how was your day",
    "it is raining outside", "thanks for your help", "the doctor will see you now", "select the best answer",
    "i need to save some money", "stop talking and listen", "the mode of transport was a bus",
    "can you undo the knot", "my right hand hurts", "double check the numbers"};
const std::vector<std::string> kHeldOutSentences = {
    "it is a beautiful morning", "do you want some tea", "please paste the address here",
    "the children are playing in the garden", "we should start the meeting now", "the bus stop is around the corner",
    "next week is my birthday", "he made a left turn", "click here to continue", "i saved the file yesterday",
    "the page will scroll by itself", "can you select a colour", "copy that", "press the doorbell twice",
    "they managed to escape from the city", "the dog will cut across the field", "all right let us go",
    "i am going to the shops", "the lecture was about dictation", "undo the last change please"};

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

const std::vector<Voice> kTuningVoices = {
    {"espeak en-us", "espeak", "en-us"},
    {"espeak en-gb", "espeak", "en-gb"},
    {"espeak en-gb-scotland", "espeak", "en-gb-scotland"},
    {"espeak en-029", "espeak", "en-029"},
    {"espeak en-us+f3", "espeak", "en-us+f3"},
    {"espeak en-gb-x-rp+m3 fast", "espeak", "en-gb-x-rp+m3", 210},
    {"espeak en-us+f2 slow", "espeak", "en-us+f2", 130},
};
const std::vector<Voice> kDevelopmentVoices = {
    {"flite slt", "flite", "slt"},
    {"flite rms", "flite", "rms"},
    {"flite awb", "flite", "awb"},
    {"flite kal16, louder room", "flite", "kal16", 0, "", 120},
    {"espeak en-us-nyc, reverberant room", "espeak", "en-us-nyc", 0, "reverb 40 50 60"},
    {"espeak en-gb-x-gbclan+f4 slow", "espeak", "en-gb-x-gbclan+f4", 160},
    {"espeak en-gb-x-gbcwmd+m5 fast, lower pitch", "espeak", "en-gb-x-gbcwmd+m5", 190, "pitch -200"},
};
const std::vector<Voice> kHeldOutVoices = {
    {"festival ked", "festival", "ked_diphone"},
    {"festival ked faster, louder room", "festival", "ked_diphone", 0, "tempo 1.2", 100},
    {"flite kal (8 kHz)", "flite", "kal"},
    {"flite slt higher and faster, quiet microphone", "flite", "slt", 0, "pitch 300 tempo 1.1 gain -15"},
    {"flite rms slow, reverberant room", "flite", "rms", 0, "tempo 0.85 reverb 60 50 80"},
    {"flite awb, headset band, noisy", "flite", "awb", 0, "highpass 250 lowpass 3500", 60},
    {"espeak en-gb-x-rp+klatt4", "espeak", "en-gb-x-rp+klatt4"},
    {"espeak en-us+michael slow", "espeak", "en-us+michael", 150},
    {"espeak en-gb-scotland+steph2 fast", "espeak", "en-gb-scotland+steph2", 200},
    {"espeak en-029+iven3, lower pitch", "espeak", "en-029+iven3", 0, "pitch -300"},
    {"espeak en-us-nyc+annie, higher pitch", "espeak", "en-us-nyc+annie", 170, "pitch 200"},
};

// The samples of a sox input (a file, with its format options before it) at kRate after `effects`.
Samples converted(const std::vector<std::string>& input, const std::string& effects) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < effects.size()) {
        const size_t end = std::min(effects.find(' ', at), effects.size());
        if (end > at) words.push_back(effects.substr(at, end - at));
        at = end + 1;
    }
    std::optional<Samples> samples = zv::test::sox_samples(input, kRate, words);
    if (!samples) throw std::runtime_error("sox failed on " + input.back());
    return *samples;
}

Samples say(const std::string& text, const Voice& voice) {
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
    Samples samples = converted({wav}, voice.effects);
    fs::remove(wav);
    return samples;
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

// One thing said, where it lies in the stream.
struct Item {
    std::string text;
    bool command = false;
    size_t start = 0, speech_end = 0;
};

struct Stream {
    Samples audio;
    std::vector<Item> items;
    void add(const std::string& text, bool command, const Samples& speech, double pause = 2.0) {
        Item item{text, command, audio.size(), audio.size()};
        // The speech ends where the synthesiser's sound has faded to 1 % of its peak.
        short peak = 1;
        for (short s : speech) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
        size_t end = speech.size();
        while (end > 0 && std::abs(speech[end - 1]) * 100 < peak) --end;
        item.speech_end = audio.size() + end;
        audio.insert(audio.end(), speech.begin(), speech.end());
        audio.resize(audio.size() + static_cast<size_t>(pause * kRate), 0);
        items.push_back(item);
    }
};

// A microphone that the benchmark feeds block by block itself.
class Fed : public zv::AudioSource {
public:
    std::optional<int> find() override { return kRate; }
    void open(int, size_t, Callback, Stopped) override {}
    void close() override {}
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
    // Per item, what was typed while it was the latest thing said.
    std::map<size_t, std::vector<std::string>> typed;
    double busy_seconds = 0;
};

// The longest command in use that the phrase holds, as the speech module matches.
std::string match(const std::string& phrase, std::vector<std::string> commands) {
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& c : commands)
        if (phrase.find(c) != std::string::npos) return c;
    return "";
}

Heard listen(const Stream& stream, const std::vector<std::string>& commands, bool act_on_dictation) {
    const auto model = zv::find_pocketsphinx_model(zv::test::kDebianSpeechModel);
    zv::Ask_QOLA qola(std::make_unique<Fed>(), [&](int rate) { return std::make_unique<zv::PocketSphinxEngine>(*model, rate, 0.8); });
    qola.set_commands(commands);
    auto writer = std::make_shared<Collect>();
    Heard heard;
    std::string last;
    size_t item = 0;
    const size_t block = zv::Ask_QOLA::kBlockFrames;
    for (size_t at = 0; at + block <= stream.audio.size(); at += block) {
        while (item + 1 < stream.items.size() && stream.items[item + 1].start <= at) ++item;
        qola._callback(stream.audio.data() + at, block, "");
        const auto t0 = std::chrono::steady_clock::now();
        qola._perform_action();
        const double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        heard.busy_seconds += busy;
        const std::string command = match(qola.current_phrase(), commands);
        if (!command.empty() && command != last) {
            // The block is there once its last sample is; the step then takes `busy`.
            const size_t ready = at + block;
            const Item& it = stream.items[item];
            const double latency = (static_cast<double>(ready) - static_cast<double>(it.speech_end)) / kRate + busy;
            heard.fires.push_back({command, item, latency});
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
    int sentences = 0, fired = 0;
    std::vector<std::string> fired_lines;
    int recordings = 0, recordings_fired = 0;
    int while_dictating = 0, heard_while_dictating = 0, typed_commands = 0, first_sentences = 0, first_typed = 0;
    std::map<std::string, std::pair<int, int>> dictating_phrase;  // heard, said
    double audio_seconds = 0, busy_seconds = 0;
};

// Counts one stream's commands and sentences.
void count(const Stream& stream, const Heard& heard, const std::string& voice, Tally& tally) {
    for (size_t i = 0; i < stream.items.size(); ++i) {
        std::vector<const Heard::Fire*> fires;
        for (const auto& f : heard.fires)
            if (f.item == i) fires.push_back(&f);
        const Item& it = stream.items[i];
        if (it.command) {
            std::string ran;
            for (const auto* f : fires) ran += (ran.empty() ? "" : " + ") + f->command;
            tally.said_ran[it.text][ran]++;
            if (ran == it.text) tally.latency.push_back(fires.front()->latency);
        } else {
            const bool recording = it.text.rfind("recording ", 0) == 0;
            (recording ? tally.recordings : tally.sentences)++;
            if (!fires.empty()) {
                (recording ? tally.recordings_fired : tally.fired)++;
                tally.fired_lines.push_back("  \"" + it.text + "\" (" + voice + ") ran " + fires.front()->command);
            }
        }
    }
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
    std::printf("commands: %d/%d right (%s), %d a different command (%s), %d missed   [targets >= 95 %%, <= 1 %%]\n",
                right, total, pct(right, total).c_str(), wrong, pct(wrong, total).c_str(), missed);
    for (const auto& p : pairs) std::printf("%s\n", p.c_str());
    std::printf("everyday sentences that fired: %d/%d (%s)   [target <= 5 %%]\n", t.fired, t.sentences,
                pct(t.fired, t.sentences).c_str());
    if (t.recordings)
        std::printf("recordings of people that fired: %d/%d (%s)\n", t.recordings_fired, t.recordings,
                    pct(t.recordings_fired, t.recordings).c_str());
    for (const auto& l : t.fired_lines) std::printf("%s\n", l.c_str());
    std::printf("while dictating: %d/%d commands heard (%s) [target >= 95 %%]:", t.heard_while_dictating,
                t.while_dictating, pct(t.heard_while_dictating, t.while_dictating).c_str());
    for (const auto& [phrase, hs] : t.dictating_phrase) std::printf(" \"%s\" %d/%d", phrase.c_str(), hs.first, hs.second);
    std::printf("; typed command phrases: %d; first sentence after \"start dictation\" typed: %d/%d\n", t.typed_commands,
                t.first_typed, t.first_sentences);
    std::vector<double> lat = t.latency;
    std::sort(lat.begin(), lat.end());
    const double median = lat.empty() ? 0 : lat[lat.size() / 2];
    std::printf("latency, end of speech to phrase (right commands): median %.2f s, max %.2f s   [target median <= 0.5 s]\n",
                median, lat.empty() ? 0 : lat.back());
    std::printf("recogniser time: %.1f %% of the audio's duration\n", 100 * t.busy_seconds / t.audio_seconds);
    state.counters["right_pct"] = total ? 100.0 * right / total : 0;
    state.counters["wrong_pct"] = total ? 100.0 * wrong / total : 0;
    state.counters["sentences_fired_pct"] = t.sentences ? 100.0 * t.fired / t.sentences : 0;
    state.counters["dictating_heard_pct"] = t.while_dictating ? 100.0 * t.heard_while_dictating / t.while_dictating : 0;
    state.counters["latency_median_s"] = median;
}

void run_set(benchmark::State& state, const std::string& set, const std::vector<Voice>& voices,
             const std::vector<std::string>& sentences, bool with_recordings) {
    Tally tally;
    unsigned seed = 1;
    for (auto _ : state) {
        for (const auto& voice : voices) {
            // The voice mode: every command, then the sentences.
            Stream voice_mode;
            voice_mode.audio.resize(kRate);
            for (const auto& c : kVoiceCommands) voice_mode.add(c, true, say(c, voice));
            for (const auto& s : sentences) voice_mode.add(s, false, say(s, voice));
            if (with_recordings && &voice == &voices.front())
                for (const auto& [name, audio] : recordings()) voice_mode.add(name, false, audio);
            add_room(voice_mode.audio, voice.noise, seed++);
            Heard heard = listen(voice_mode, kVoiceCommands, false);
            count(voice_mode, heard, voice.name, tally);
            tally.audio_seconds += static_cast<double>(voice_mode.audio.size()) / kRate;
            tally.busy_seconds += heard.busy_seconds;

            // head_mouse: its two phrases.
            Stream head;
            head.audio.resize(kRate);
            for (const auto& c : kHeadMouseCommands) head.add(c, true, say(c, voice));
            add_room(head.audio, voice.noise, seed++);
            Heard head_heard = listen(head, kHeadMouseCommands, false);
            count(head, head_heard, voice.name, tally);

            // Dictation: switched on by voice, sentences, "next mode" and "stop dictation" among them.
            Stream dictation;
            dictation.audio.resize(kRate);
            const std::vector<std::pair<std::string, bool>> script = {
                {"start dictation", true}, {sentences[0], false}, {"next mode", true}, {sentences[1], false},
                {"stop dictation", true},  {"start dictation", true}, {sentences[2], false}, {"next mode", true},
                {sentences[3], false},     {"stop dictation", true}};
            for (const auto& [text, command] : script) dictation.add(text, command, say(text, voice), 2.5);
            add_room(dictation.audio, voice.noise, seed++);
            Heard dictated = listen(dictation, kVoiceCommands, true);
            tally.busy_seconds += dictated.busy_seconds + head_heard.busy_seconds;
            tally.audio_seconds += static_cast<double>(dictation.audio.size() + head.audio.size()) / kRate;
            bool dictating = false;
            for (size_t i = 0; i < dictation.items.size(); ++i) {
                const auto& it = dictation.items[i];
                bool fired_own = false;
                for (const auto& f : dictated.fires)
                    if (f.item == i && f.command == it.text) fired_own = true;
                if (it.command && it.text != "start dictation" && dictating) {
                    ++tally.while_dictating;
                    tally.dictating_phrase[it.text].second++;
                    if (fired_own) {
                        ++tally.heard_while_dictating;
                        tally.dictating_phrase[it.text].first++;
                    }
                }
                // Typed while a command was the latest thing said: the command itself.
                if (it.command) tally.typed_commands += static_cast<int>(dictated.typed[i].size());
                if (!it.command && i > 0 && dictation.items[i - 1].text == "start dictation" && dictating) {
                    ++tally.first_sentences;
                    if (!dictated.typed[i].empty()) ++tally.first_typed;
                }
                if (it.text == "start dictation" && fired_own) dictating = true;
                if (it.text == "stop dictation" && fired_own) dictating = false;
            }
        }
    }
    report(set, tally, state);
}

enum class Set { tuning, development, held_out };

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
        case Set::tuning: run_set(state, "tuning voices", kTuningVoices, kTuningSentences, false); break;
        case Set::development:
            run_set(state, "development voices", kDevelopmentVoices, kDevelopmentSentences, false);
            break;
        case Set::held_out:
            run_set(state, "held-out voices (judge by these)", kHeldOutVoices, kHeldOutSentences, true);
            break;
    }
}

BENCHMARK_CAPTURE(BM_SpeechAccuracy, tuning, Set::tuning)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SpeechAccuracy, development, Set::development)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SpeechAccuracy, held_out, Set::held_out)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
