// The phrase segmenter over the Vosk engine, on a stand-in library that answers as Vosk does:
// a stretch is a command only when Vosk's words for it are the command, a command said after a
// breath acts while dictating, and dictated text is typed whole, command words and all.
#include "scripts/speech_module/vosk_engine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/phrase_segmenter.h"
#include "tests/speech_module/speech_fakes.h"

namespace zv {
namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 1600;  // 0.1 s

class VoskEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = dlopen(ZV_FAKE_VOSK, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        set_words = reinterpret_cast<void (*)(const char*)>(dlsym(library, "fake_vosk_words"));
        ASSERT_NE(set_words, nullptr);
    }
    void TearDown() override {
        if (library) dlclose(library);
    }

    std::unique_ptr<PhraseSegmenter> make() {
        return std::make_unique<PhraseSegmenter>(std::make_unique<VoskEngine>(ZV_FAKE_VOSK, "model"), kRate, 0.8);
    }

    // The audio of `script`: words separated by spaces, each a 0.4 s tone the stand-in hears as
    // that word (the n-th word of the vocabulary at 200 + 100 n Hz), with 0.1 s between them; "."
    // is half a second of quiet.
    std::vector<short> audio_of(const std::string& script) {
        std::vector<short> audio;
        std::istringstream in(script);
        for (std::string token; in >> token;) {
            if (token == ".") {
                audio.resize(audio.size() + kRate / 2, 0);
                continue;
            }
            auto at = std::find(vocabulary.begin(), vocabulary.end(), token);
            if (at == vocabulary.end()) at = vocabulary.insert(vocabulary.end(), token);
            const double hz = 200.0 + 100.0 * static_cast<double>(at - vocabulary.begin() + 1);
            for (int i = 0; i < kRate * 4 / 10; ++i)
                audio.push_back(static_cast<short>(std::lround(6000 * std::sin(2 * M_PI * hz * i / kRate))));
            audio.resize(audio.size() + kRate / 10, 0);
        }
        std::string list;
        for (const auto& w : vocabulary) list += w + " ";
        set_words(list.c_str());
        return audio;
    }

    // Says `script` into the engine; what each completed phrase gave: its command, and "typed: "
    // with the line it typed.
    std::vector<std::string> say(SpeechEngine& engine, const std::string& script) {
        const std::vector<short> audio = audio_of(script);
        std::vector<std::string> out;
        for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock) {
            if (!engine.accept_waveform(audio.data() + at, kBlock)) {
                EXPECT_EQ(engine.partial_result(), R"({"partial": ""})") << "a command before its pause began";
                continue;
            }
            const std::string result = engine.result(), dictated = engine.dictated();
            if (result != R"({"text": ""})") out.push_back(result);
            if (!dictated.empty()) out.push_back("typed: " + dictated);
        }
        return out;
    }

    void* library = nullptr;
    void (*set_words)(const char*) = nullptr;
    std::vector<std::string> vocabulary;
};

TEST_F(VoskEngineTest, AStretchIsACommandOnlyWhenItIsTheCommand) {
    auto engine = make();
    engine->set_commands({"cut", "next mode"});
    using Got = std::vector<std::string>;
    EXPECT_EQ(say(*engine, ". cut . . ."), Got{R"({"text": "cut"})"});
    EXPECT_EQ(say(*engine, "what a cute puppy . . ."), Got{});
    EXPECT_EQ(say(*engine, "cut the bread . . ."), Got{});
    EXPECT_EQ(say(*engine, "next mode . . ."), Got{R"({"text": "next mode"})"});
    // After a breath, a command said on its own acts.
    EXPECT_EQ(say(*engine, "okay . cut . . ."), Got{R"({"text": "cut"})"});
}

TEST_F(VoskEngineTest, WhileDictatingTextIsTypedWholeAndACommandSaidAfterABreathActs) {
    auto engine = make();
    engine->set_commands({"cut", "stop dictation"});
    engine->set_dictation(true);
    using Got = std::vector<std::string>;
    EXPECT_EQ(say(*engine, "what a cute puppy . . . ."), Got{"typed: what a cute puppy"});
    EXPECT_EQ(say(*engine, "cut the bread . . . ."), Got{"typed: cut the bread"});
    // A comma's breath is shorter than the dictation pause: one line, the command word with it.
    EXPECT_EQ(say(*engine, "well . cut it . . . ."), Got{"typed: well cut it"});
    // The line before a command said after a breath is typed, the command acts.
    EXPECT_EQ(say(*engine, "it is late . stop dictation . . . ."),
              (Got{R"({"text": "stop dictation"})", "typed: it is late"}));
    engine->set_dictation(false);
    EXPECT_EQ(say(*engine, "what a cute puppy . . . ."), Got{});
}

// Through the recogniser, the typed lines are what the writer gets.
TEST_F(VoskEngineTest, TheRecogniserTypesWhatVoskDictates) {
    auto* mic = new test::FakeMicrophone(kRate);
    Ask_QOLA qola(std::unique_ptr<AudioSource>(mic), [](int rate) {
        return std::make_unique<PhraseSegmenter>(std::make_unique<VoskEngine>(ZV_FAKE_VOSK, "model"), rate, 0.8);
    });
    qola.set_commands({"cut"});
    auto writer = std::make_shared<test::RecordingWriter>();
    qola.connect_to_writer(writer);
    const std::vector<short> audio = audio_of(". cut the bread . . . cut . . .");
    std::vector<std::string> phrases;
    for (size_t at = 0; at + kBlock <= audio.size(); at += kBlock) {
        qola._callback(audio.data() + at, kBlock, "");
        qola._perform_action();
        if (const std::string p = qola.current_phrase(); !p.empty()) phrases.push_back(p);
    }
    EXPECT_EQ(writer->typed(), std::vector<std::string>{"cut the bread"});
    EXPECT_EQ(phrases, std::vector<std::string>{"cut"});
}

}  // namespace
}  // namespace zv
