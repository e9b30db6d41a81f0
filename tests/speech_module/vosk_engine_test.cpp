// The Vosk engine on a stand-in library that answers as Vosk does: an utterance is a command only
// when it is the command, and dictated text is typed whole, command words and all.
#include "scripts/speech_module/vosk_engine.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "scripts/speech_module/ask_qola.h"
#include "tests/speech_module/speech_fakes.h"

namespace zv {
namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 8000;  // half a second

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

    // Says `script` into the engine: words separated by spaces, "." for half a second of quiet.
    // Returns what each completed utterance gave: its command, or "typed: " and its text.
    std::vector<std::string> say(SpeechEngine& engine, const std::string& script) {
        std::vector<std::string> vocabulary, out;
        std::istringstream in(script);
        std::vector<short> block(kBlock, 0);
        for (std::string token; in >> token;) {
            block[0] = 0;
            if (token != ".") {
                vocabulary.push_back(token);
                block[0] = static_cast<short>(vocabulary.size());
                std::string list;
                for (const auto& w : vocabulary) list += w + " ";
                set_words(list.c_str());
            }
            const bool completed = engine.accept_waveform(block.data(), block.size());
            if (!completed) {
                EXPECT_EQ(engine.partial_result(), R"({"partial": ""})") << "a command before its utterance ended";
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
};

TEST_F(VoskEngineTest, AnUtteranceIsACommandOnlyWhenItIsTheCommand) {
    VoskEngine engine(ZV_FAKE_VOSK, "model", kRate, 0.8);
    engine.set_commands({"cut", "next mode"});
    using Got = std::vector<std::string>;
    EXPECT_EQ(say(engine, ". cut . . ."), Got{R"({"text": "cut"})"});
    EXPECT_EQ(say(engine, "what a cute puppy . . ."), Got{});
    EXPECT_EQ(say(engine, "cut the bread . . ."), Got{});
    EXPECT_EQ(say(engine, "next mode . . ."), Got{R"({"text": "next mode"})"});
}

TEST_F(VoskEngineTest, WhileDictatingTextIsTypedWholeAndACommandSaidAloneActs) {
    VoskEngine engine(ZV_FAKE_VOSK, "model", kRate, 0.8);
    engine.set_commands({"cut", "stop dictation"});
    engine.set_dictation(true);
    using Got = std::vector<std::string>;
    EXPECT_EQ(say(engine, "what a cute puppy . . . ."), Got{"typed: what a cute puppy"});
    EXPECT_EQ(say(engine, "cut the bread . . . ."), Got{"typed: cut the bread"});
    // A comma's pause is shorter than the dictation pause: one line, the command word with it.
    EXPECT_EQ(say(engine, "well . cut it . . . ."), Got{"typed: well cut it"});
    EXPECT_EQ(say(engine, "stop dictation . . . ."), Got{R"({"text": "stop dictation"})"});
    engine.set_dictation(false);
    EXPECT_EQ(say(engine, "what a cute puppy . . . ."), Got{});
}

// Through the recogniser, the typed lines are what the writer gets.
TEST_F(VoskEngineTest, TheRecogniserTypesWhatVoskDictates) {
    auto* mic = new test::FakeMicrophone(kRate);
    Ask_QOLA qola(std::unique_ptr<AudioSource>(mic),
                  [](int rate) { return std::make_unique<VoskEngine>(ZV_FAKE_VOSK, "model", rate, 0.8); });
    qola.set_commands({"cut"});
    auto writer = std::make_shared<test::RecordingWriter>();
    qola.connect_to_writer(writer);
    set_words("cut the bread");
    std::vector<short> block(kBlock, 0);
    std::vector<std::string> phrases;
    for (short word : {1, 2, 3, 0, 0, 0, 0, 1, 0, 0, 0}) {
        block[0] = word;
        qola._callback(block.data(), block.size(), "");
        qola._perform_action();
        if (const std::string p = qola.current_phrase(); !p.empty()) phrases.push_back(p);
    }
    EXPECT_EQ(writer->typed(), std::vector<std::string>{"cut the bread"});
    EXPECT_EQ(phrases, std::vector<std::string>{"cut"});
}

}  // namespace
}  // namespace zv
