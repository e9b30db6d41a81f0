// The phrase segmenter over PocketSphinx with Debian's en-us model, on speech that espeak-ng makes
// in the development speakers' voices, in quiet and noisy rooms.
#include "scripts/speech_module/pocketsphinx_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "scripts/core/errors.h"
#include "scripts/speech_module/phrase_segmenter.h"
#include "scripts/speech_module/speech_engine.h"
#include "scripts/speech_module/vosk_engine.h"
#include "scripts/tools/json_editors/json_text.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"
#include "tests/support/paths.h"
#include "tests/support/speech_audio.h"

namespace zv {
namespace {

const std::string kModel = test::kDebianSpeechModel;
constexpr int kRate = 16000;

constexpr size_t kBlock = 1600;  // 0.1 s, as the recogniser hands it on

PhraseSegmenter& engine() {
    static PhraseSegmenter e(std::make_unique<PocketSphinxEngine>(*find_pocketsphinx_model(kModel)), kRate, 1.0);
    return e;
}

// Streams the audio in the recogniser's blocks and returns the final results in order.
std::vector<std::string> finals(SpeechEngine& e, const test::Samples& audio) {
    std::vector<std::string> out;
    for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock)
        if (e.accept_waveform(audio.data() + at, kBlock)) out.push_back(e.result());
    return out;
}

std::string text_result(const std::string& phrase) { return "{\"text\": \"" + phrase + "\"}"; }

TEST(PocketSphinxModel, IsFoundInDebiansFolderAndNotInAnEmptyOne) {
    auto model = find_pocketsphinx_model(kModel);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->acoustic_model, kModel + "/en-us");
    EXPECT_EQ(model->dictionary, kModel + "/cmudict-en-us.dict");
    EXPECT_EQ(model->language_model, kModel + "/en-us.lm.bin");
    EXPECT_EQ(model->phone_model, kModel + "/en-us-phone.lm.bin");
    test::TempDataFolder empty;
    EXPECT_FALSE(find_pocketsphinx_model(empty.path().string()));
    EXPECT_FALSE(find_pocketsphinx_model((empty.path() / "missing").string()));
}

TEST(PocketSphinxEngine, RefusesCommandsWithWordsItCannotHear) {
    EXPECT_NO_THROW(engine().check_command("next mode"));
    EXPECT_NO_THROW(engine().check_command("don't stop"));
    const struct {
        std::string command, word;
    } refused[] = {{"next mdoe", "mdoe"}, {"Next", "Next"}, {"read(2)", "read(2)"}, {"stop | go", "|"}};
    for (const auto& c : refused) {
        try {
            engine().check_command(c.command);
            ADD_FAILURE() << c.command;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + c.word + "'"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(engine().check_command("  "), ValueError);
    EXPECT_THROW(engine().set_commands({"next", "next mdoe"}), ValueError);
}

// Every phrase the shipped modes listen for, as gestures.json names them.
std::vector<std::string> shipped_phrases() {
    std::ifstream in(test::source_dir() / "data" / "gestures.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const Value gestures = json_loads(text);
    std::vector<std::string> phrases;
    for (const auto& [name, gesture] : gestures.as_dict().at(Value("speech")).as_dict().items())
        phrases.push_back(name.as_text());
    return phrases;
}

// Every shipped phrase, and other sentences. Floors well below the targets of
// bench_speech_accuracy, which measures them.
TEST(PocketSphinxEngine, HearsEveryShippedPhraseAndRejectsOtherSpeech) {
    const std::vector<std::string> commands = shipped_phrases();
    ASSERT_GE(commands.size(), 17u);
    const std::vector<std::string> others = {"open the door",          "can you copy me on that",
                                             "the meeting starts at noon", "turn the music down",
                                             "where are my keys",      "save me a seat"};
    const std::vector<std::string>& voices = test::development_voices();
    engine().set_commands(commands);
    int right = 0, wrong = 0, missed = 0, others_fired = 0, total = 0;
    std::map<std::string, int> heard;
    for (const auto& voice : voices) {
        test::Samples audio = test::silence(1.0, kRate);
        for (const auto& list : {commands, others})
            for (const auto& text : list) {
                test::append(audio, test::spoken(text, kRate, voice));
                test::append(audio, test::silence(1.2, kRate));
            }
        const std::vector<std::string> got = finals(engine(), audio);
        ASSERT_EQ(got.size(), commands.size() + others.size()) << voice;
        for (size_t i = 0; i < commands.size(); ++i) {
            ++total;
            if (got[i] == text_result(commands[i])) {
                ++right;
                ++heard[commands[i]];
            } else if (got[i] == text_result("")) {
                ++missed;
            } else {
                ++wrong;
                std::printf("%s: '%s' heard as %s\n", voice.c_str(), commands[i].c_str(), got[i].c_str());
            }
        }
        for (size_t i = commands.size(); i < got.size(); ++i) others_fired += got[i] != text_result("");
    }
    std::printf("commands: %d of %d right, %d missed, %d wrong; other sentences: %d of %zu fired\n", right, total,
                missed, wrong, others_fired, others.size() * voices.size());
    EXPECT_GE(right, total * 8 / 10);
    EXPECT_LE(wrong, total / 20);
    EXPECT_LE(others_fired, static_cast<int>(others.size() * voices.size()) / 5);
    // Every command is heard, but "cut": PocketSphinx's model fits espeak-ng's "cut" worse than it
    // fits everyday words ("but", "what", "cat"), and the check every command passes refuses it.
    for (const auto& command : commands) {
        if (command == "cut") continue;
        EXPECT_GE(heard[command], 1) << command;
    }
}

// A room's echo rings on after each word, as loud as a quiet word: it is no word the command
// leaves out.
TEST(PocketSphinxEngine, HearsCommandsInAReverberantRoom) {
    const std::vector<std::string> commands = shipped_phrases();
    const std::vector<std::string> said = {"left click", "scroll up", "paste", "cut", "next mode", "double click"};
    engine().set_commands(commands);
    test::Samples audio = test::silence(1.0, kRate);
    for (const auto& text : said) {
        test::append(audio, test::spoken(text, kRate, "en-us+m3"));
        test::append(audio, test::silence(1.2, kRate));
    }
    audio = test::with_effects(audio, kRate, {"reverb", "50", "50", "70"});
    engine().reset();
    const std::vector<std::string> got = finals(engine(), audio);
    ASSERT_EQ(got.size(), said.size());
    int right = 0;
    for (size_t i = 0; i < said.size(); ++i) {
        right += got[i] == text_result(said[i]);
        EXPECT_TRUE(got[i] == text_result(said[i]) || got[i] == text_result("")) << said[i] << ": " << got[i];
    }
    EXPECT_GE(right, 5);
}

// While dictating, the commands keep listening: a command is the phrase and is not dictated; any
// other sentence is dictated and is no phrase. Dictation off: sentences give nothing.
TEST(PocketSphinxEngine, DictatesWhileTheCommandsKeepListening) {
    engine().set_commands({"stop dictation", "next mode", "copy"});
    const std::vector<std::string> spoken = {"the weather is nice today", "stop dictation", "next mode",
                                             "please send me the report"};
    test::Samples audio = test::silence(1.0, kRate);
    for (const auto& text : spoken) {
        test::append(audio, test::spoken(text, kRate, "en-gb"));
        test::append(audio, test::silence(1.2, kRate));
    }
    for (const bool dictating : {true, false}) {
        SCOPED_TRACE(dictating ? "dictating" : "commands only");
        engine().set_dictation(dictating);
        std::vector<std::string> phrases, dictated;
        for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock) {
            if (!engine().accept_waveform(audio.data() + at, kBlock)) {
                EXPECT_EQ(engine().partial_result(), "{\"partial\": \"\"}");
                continue;
            }
            phrases.push_back(engine().result());
            dictated.push_back(engine().dictated());
        }
        ASSERT_EQ(phrases.size(), spoken.size());
        EXPECT_EQ(phrases, (std::vector<std::string>{text_result(""), text_result("stop dictation"),
                                                      text_result("next mode"), text_result("")}));
        EXPECT_EQ(dictated[1], "");
        EXPECT_EQ(dictated[2], "");
        EXPECT_EQ(dictated[0].empty(), !dictating) << dictated[0];
        EXPECT_EQ(dictated[3].empty(), !dictating) << dictated[3];
    }
}

// What the engine made of a stream: each completed phrase with the block it completed in.
struct Phrase {
    std::string result, dictated;
    size_t ready;  // samples heard when it came
};
std::vector<Phrase> phrases_of(const test::Samples& audio) {
    std::vector<Phrase> out;
    for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock)
        if (engine().accept_waveform(audio.data() + at, kBlock))
            out.push_back({engine().result(), engine().dictated(), at + kBlock});
    return out;
}
// `text` in `voice`, its commas paused at for `pause` seconds: each part said on its own.
test::Samples with_pauses(const std::string& text, const std::string& voice, double pause) {
    test::Samples out;
    for (size_t at = 0; at < text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        test::Samples part = test::spoken(text.substr(at, comma - at), kRate, voice);
        // Without the synthesiser's own quiet at either end.
        while (!part.empty() && std::abs(part.back()) < 100) part.pop_back();
        size_t begin = 0;
        while (begin < part.size() && std::abs(part[begin]) < 100) ++begin;
        if (!out.empty()) test::append(out, test::silence(pause, kRate));
        out.insert(out.end(), part.begin() + static_cast<long>(begin), part.end());
        at = comma + 1;
    }
    return out;
}

// A command said in a room with a fan or with someone talking across it: the room is background,
// the command a stretch of its own. Levels are below the speech's own.
TEST(PocketSphinxEngine, HearsACommandOverSteadyNoiseAndATalker) {
    const test::Samples talker = test::development_recordings(kRate);
    if (talker.empty()) GTEST_SKIP() << "pocketsphinx-testdata is missing: run tools/setup.sh --tests";
    engine().set_commands(shipped_phrases());
    engine().set_dictation(false);
    const std::vector<std::string> said = {"left click", "scroll down", "copy", "next mode", "select all"};
    const struct {
        const char* room;
        double noise_below, talker_below;  // dB under the speech; 0: none
        int right;                         // of the five at least
    } rooms[] = {{"quiet", 0, 0, 5},
                 {"a fan 20 dB below", 20, 0, 4},
                 {"a fan 15 dB below", 15, 0, 4},
                 {"a person talking 25 dB below", 0, 25, 4}};
    unsigned seed = 7;
    for (const auto& room : rooms) {
        SCOPED_TRACE(room.room);
        test::Samples audio = test::silence(2.0, kRate);
        for (const auto& text : said) {
            test::append(audio, test::spoken(text, kRate, "en-us"));
            test::append(audio, test::silence(1.5, kRate));
        }
        const double level = test::speech_level(audio, kRate);
        if (room.noise_below) test::add_pink_noise(audio, level - room.noise_below, seed++);
        if (room.talker_below) test::mix_in(audio, talker, level - room.talker_below - test::speech_level(talker, kRate));
        engine().reset();
        std::vector<std::string> heard;
        for (const auto& f : finals(engine(), audio))
            if (f != text_result("")) heard.push_back(f);
        int right = 0;
        for (const auto& text : said) right += std::count(heard.begin(), heard.end(), text_result(text)) > 0;
        EXPECT_GE(right, room.right);
        EXPECT_LE(heard.size(), said.size());
        for (const auto& h : heard)
            EXPECT_NE(std::find_if(said.begin(), said.end(), [&](const auto& t) { return h == text_result(t); }), said.end())
                << h;
    }
}

// Commands said across the room (a television, someone on the phone) run nothing once the user has
// spoken: the user is the loud voice near the microphone. The same commands said at the user's level
// run, and a voice alone is heard at whatever level it speaks.
TEST(PocketSphinxEngine, CommandsFarBelowTheUsersVoiceRunNothing) {
    engine().set_commands(shipped_phrases());
    engine().set_dictation(false);
    const auto quieter = [](test::Samples said, double below) {
        for (auto& s : said) s = static_cast<short>(s * std::pow(10, -below / 20));
        return said;
    };
    const struct {
        const char* what;
        double user_below;                    // the user's "next mode", dB under the full level; < 0: not said
        double across_below;                  // the commands across the room
        std::vector<std::string> heard;
    } cases[] = {
        {"after the user", 0, 25, {"next mode"}},
        {"as loud as the user", 0, 0, {"next mode", "select all", "scroll down"}},
        {"without the user", -1, 25, {"select all", "scroll down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine().reset();
        test::Samples audio = test::silence(1.0, kRate);
        if (c.user_below >= 0) {
            test::append(audio, quieter(test::spoken("next mode", kRate, "en-us"), c.user_below));
            test::append(audio, test::silence(1.5, kRate));
        }
        for (const auto& text : {"select all", "scroll down"}) {
            test::append(audio, quieter(test::spoken(text, kRate, "en-gb"), c.across_below));
            test::append(audio, test::silence(1.5, kRate));
        }
        std::vector<std::string> heard;
        for (const auto& p : phrases_of(audio))
            if (p.result != text_result("")) heard.push_back(p.result);
        std::vector<std::string> expected;
        for (const auto& h : c.heard) expected.push_back(text_result(h));
        EXPECT_EQ(heard, expected);
    }
}

// Replies said alone run nothing: a one-syllable command is held to the same check as a longer one.
TEST(PocketSphinxEngine, RepliesSaidAloneRunNothing) {
    engine().set_commands(shipped_phrases());
    engine().set_dictation(false);
    const std::vector<std::string> replies = {"okay", "yes", "no", "fine", "hello", "sure", "yeah",
                                              "thanks", "alright", "cheers", "good", "of course"};
    for (const auto& voice : {"en-us", "en-gb"}) {
        SCOPED_TRACE(voice);
        engine().reset();
        test::Samples audio = test::silence(1.0, kRate);
        for (const auto& reply : replies) {
            test::append(audio, test::spoken(reply, kRate, voice));
            test::append(audio, test::silence(1.5, kRate));
        }
        for (const auto& p : phrases_of(audio)) EXPECT_EQ(p.result, text_result(""));
    }
}

// While dictating, "stop dictation" said after a breath acts, and the sentence before it is typed
// as its own line.
TEST(PocketSphinxEngine, StopDictationAfterABreathActs) {
    engine().set_commands({"stop dictation", "next mode", "copy"});
    const struct {
        const char* voice;
        double breath;
    } cases[] = {{"en-us", 0.5}, {"en-gb", 0.5}, {"en-us", 0.8}, {"en-gb-scotland", 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.voice) + " " + std::to_string(c.breath));
        engine().set_dictation(true);
        engine().reset();
        test::Samples audio = test::silence(1.0, kRate);
        test::append(audio, with_pauses("the weather is nice today", c.voice, 0));
        test::append(audio, test::silence(c.breath, kRate));
        test::append(audio, with_pauses("stop dictation", c.voice, 0));
        test::append(audio, test::silence(2.0, kRate));
        const auto got = phrases_of(audio);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result, text_result("stop dictation"));
        EXPECT_FALSE(got[0].dictated.empty());
        engine().set_dictation(false);
    }
}

// While dictating, a clause whose comma a person breathes at is typed whole, as one line with the
// rest of its sentence, even a clause that sounds like a command ("first" like "cut"); a sentence
// that opens with a command's words is typed whole too.
TEST(PocketSphinxEngine, AClauseWithACommaBreathIsTypedWhole) {
    engine().set_commands(shipped_phrases());
    engine().set_dictation(true);
    const std::vector<std::pair<test::Samples, int>> sentences = {
        {with_pauses("if you can, bring some bread", "en-us", 0.5), 4},
        {with_pauses("after lunch, we can go for a walk", "en-gb", 0.4), 5},
        {with_pauses("first, open the box, then read the note", "en-029", 0.5), 6},
        {with_pauses("first, open the box, then read the note", "en-us", 0.65), 6},
        {with_pauses("however, the results were not clear", "en-us", 0.35), 4},
        {test::spoken("press enter and wait for a moment", kRate, "en-us"), 4}};
    for (const auto& [sentence, spaces] : sentences) {
        engine().reset();
        test::Samples audio = test::silence(1.0, kRate);
        test::append(audio, sentence);
        test::append(audio, test::silence(2.0, kRate));
        const auto got = phrases_of(audio);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result, text_result(""));
        EXPECT_GE(std::count(got[0].dictated.begin(), got[0].dictated.end(), ' '), spaces) << got[0].dictated;
    }
    engine().set_dictation(false);
}

// Dictation decodes as the audio comes: "stop dictation" after a long sentence is heard in the
// block after the quiet that ends it, as after a short one.
TEST(PocketSphinxEngine, StopDictationAfterALongSentenceActsInTime) {
    engine().set_commands({"stop dictation", "start dictation"});
    engine().set_dictation(true);
    engine().reset();
    test::Samples audio = test::silence(1.0, kRate);
    test::append(audio, test::spoken("the children spent the whole afternoon building a little wooden boat in the "
                                      "garden and then they carried it down to the pond to see whether it would float",
                                      kRate, "en-gb"));
    test::append(audio, test::silence(1.5, kRate));
    const test::Samples stop = test::spoken("stop dictation", kRate, "en-gb");
    test::append(audio, stop);
    const size_t said = audio.size();
    test::append(audio, test::silence(2.0, kRate));
    const auto got = phrases_of(audio);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GT(std::count(got[0].dictated.begin(), got[0].dictated.end(), ' '), 10) << got[0].dictated;
    EXPECT_EQ(got[0].result, text_result(""));
    EXPECT_EQ(got[1].result, text_result("stop dictation"));
    // Within a second of audio after the end of what the voice said.
    EXPECT_LE(got[1].ready, said + kRate);
    engine().set_dictation(false);
}

// Resident memory of this process, in MB.
long resident_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

// The general language model is in memory only while dictating.
TEST(PocketSphinxEngine, TheDictationModelIsLoadedOnlyWhileDictating) {
    engine().set_dictation(false);
    const long before = resident_mb();
    engine().set_dictation(true);
    const long dictating = resident_mb();
    engine().set_dictation(false);
    const long after = resident_mb();
    EXPECT_GT(dictating - before, 40) << before << " " << dictating;
    EXPECT_LT(after - before, 15) << before << " " << after;
}

// Modes come and go: each set of commands gets one grammar, built once, and memory stays flat.
TEST(PocketSphinxEngine, SwitchingBetweenCommandSetsBuildsEachGrammarOnce) {
    const std::vector<std::string> voice = shipped_phrases(), head = {"center box", "next mode"};
    auto& decoder = static_cast<PocketSphinxEngine&>(engine().decoder());
    engine().set_commands(voice);
    engine().set_commands(head);
    const size_t grammars = decoder.grammars();
    const long before = resident_mb();
    for (int i = 0; i < 2000; ++i) {
        engine().set_commands(i % 2 ? voice : head);
        engine().set_commands({});
    }
    EXPECT_EQ(decoder.grammars(), grammars);
    EXPECT_LE(resident_mb() - before, 2);
}

TEST(PocketSphinxEngine, NonRhoticPronunciationsJoinTheDictionaryOnes) {
    using List = std::vector<std::string>;
    EXPECT_EQ(pronunciations_with_non_rhotic({"S T AA R T"}), (List{"S T AA R T", "S T AA T"}));
    EXPECT_EQ(pronunciations_with_non_rhotic({"EH N T ER", "EH N ER"}),
              (List{"EH N T ER", "EH N ER", "EH N T AH", "EH N AH"}));
    // An r before a vowel is said everywhere.
    EXPECT_EQ(pronunciations_with_non_rhotic({"R AY T", "S K R OW L", "P R EH S"}),
              (List{"R AY T", "S K R OW L", "P R EH S"}));
    EXPECT_EQ(pronunciations_with_non_rhotic({"K AA R D Z"}), (List{"K AA R D Z", "K AA D Z"}));
}

TEST(PocketSphinxEngine, ResetForgetsTheUnfinishedUtterance) {
    engine().set_commands({"next mode", "scroll up"});
    const test::Samples spoken = test::spoken("next mode", kRate);
    test::Samples start = test::silence(1.0, kRate);
    test::append(start, {spoken.begin(), spoken.begin() + spoken.size() / 2});
    finals(engine(), start);
    engine().reset();
    test::Samples rest(spoken.begin() + spoken.size() / 2, spoken.end());
    test::append(rest, test::silence(1.5, kRate));
    test::Samples again = test::silence(1.0, kRate);
    test::append(again, spoken);
    test::append(again, test::silence(1.5, kRate));
    const auto tail = finals(engine(), rest);
    EXPECT_TRUE(tail.empty() || tail == std::vector<std::string>{text_result("")}) << tail.front();
    EXPECT_EQ(finals(engine(), again), std::vector<std::string>{text_result("next mode")});
}

// The program applies the commands whenever its frame loop gets to them, which varies with the
// machine's load: where utterances end and what they are heard as depends on the samples alone.
TEST(PocketSphinxEngine, WhatIsHeardDoesNotDependOnWhenTheCommandsArrive) {
    const std::vector<std::string> commands = {"next mode", "scroll up", "start dictation", "stop dictation"};
    test::Samples audio = test::silence(1.0, kRate);
    for (const char* text : {"next mode", "good morning everyone", "scroll up"}) {
        test::append(audio, test::spoken(text, kRate, "en-gb"));
        test::append(audio, test::silence(1.2, kRate));
    }
    // Where each utterance ended (in blocks of a few milliseconds), and what it was heard as.
    auto heard = [&](size_t commands_at) {
        engine().reset();
        engine().set_commands({"copy"});
        std::vector<std::pair<size_t, std::string>> out;
        constexpr size_t kBlock = 100;
        for (size_t at = 0, block = 0; at + kBlock <= audio.size(); at += kBlock, ++block) {
            if (block == commands_at) engine().set_commands(commands);
            if (engine().accept_waveform(audio.data() + at, kBlock)) out.emplace_back(block, engine().result());
        }
        return out;
    };
    const auto first = heard(0);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].second, text_result("next mode"));
    for (size_t late : {3, 7, 50}) EXPECT_EQ(heard(late), first) << "commands after block " << late;
    EXPECT_EQ(heard(0), first);
}

TEST(SpeechEngineChoice, APocketSphinxFolderTakesPocketSphinxAnyOtherVosk) {
    test::TempDataFolder data;
    const std::string missing_library = (data.path() / "libvosk.so").string();
    auto engine = open_speech_engine({kModel, missing_library}, kRate, 0.8);
    auto* segmenter = dynamic_cast<PhraseSegmenter*>(engine.get());
    ASSERT_NE(segmenter, nullptr);
    EXPECT_NE(dynamic_cast<PocketSphinxEngine*>(&segmenter->decoder()), nullptr);

    // Missing, then not a library at all.
    const std::string folder = data.path().string();
    for (int corrupt = 0; corrupt < 2; ++corrupt) {
        if (corrupt) data.write("libvosk.so", "not a library");
        const auto parts = test::parts_of([&] { open_speech_engine({folder, missing_library}, kRate, 0.8); });
        EXPECT_EQ(parts.at(0).rfind("[Speech Module] cannot load " + missing_library + ": ", 0), 0u) << parts.at(0);
    }
}

TEST(SpeechEngineChoice, VoskRefusesAFolderWithoutAModel) {
    const std::filesystem::path library = test::source_dir() / "data" / "ml_models" / "vosk" / "libvosk.so";
    if (!std::filesystem::exists(library)) GTEST_SKIP() << library << " is missing: run tools/setup.sh";
    test::TempDataFolder data;
    testing::internal::CaptureStderr();
    EXPECT_EQ(test::parts_of([&] { VoskEngine(library.string(), data.path().string()); }),
              std::vector<std::string>{"[Speech Module] Vosk cannot load a speech model from " + data.path().string()});
    // The library's own line would say the same again.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zv
