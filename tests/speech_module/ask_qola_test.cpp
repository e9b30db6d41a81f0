#include "scripts/speech_module/ask_qola.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "scripts/core/errors.h"
#include "tests/speech_module/speech_fakes.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using test::eventually;

class AskQolaTest : public ::testing::Test {
protected:
    Ask_QOLA make() { return Ask_QOLA(std::unique_ptr<AudioSource>(mic), engine()); }
    std::unique_ptr<Ask_QOLA> make(AudioTimes times) {
        return std::make_unique<Ask_QOLA>(std::unique_ptr<AudioSource>(mic), engine(), times);
    }
    Ask_QOLA::EngineFactory engine() {
        return [this](int samplerate) {
            if (samplerate == refused_rate) throw RuntimeError("no engine at " + std::to_string(samplerate) + " Hz");
            rate = samplerate;
            return std::make_unique<test::FakeEngine>(log);
        };
    }
    // Whether `step` returned within a few seconds; a device held up lets go after them.
    bool returns(const std::function<void()>& step) {
        auto done = std::async(std::launch::async, step);
        const bool in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!in_time) mic->release();
        done.get();
        return in_time;
    }
    // Queues a block that the engine answers with `result`, as the audio thread would.
    static void hear(Ask_QOLA& qola, short result) {
        std::vector<short> block(Ask_QOLA::block_frames(16000), 0);
        block[0] = result;
        qola._callback(block.data(), block.size(), "");
    }
    short script(bool final, const std::string& text) {
        std::lock_guard lock(log->mutex);
        log->script.push_back({final, text});
        return static_cast<short>(log->script.size() - 1);
    }

    std::shared_ptr<test::EngineLog> log = std::make_shared<test::EngineLog>();
    test::FakeMicrophone* mic = new test::FakeMicrophone(44100);
    int rate = 0;
    int refused_rate = 0;  // the engine cannot be built at this rate
};

// Dictation's rules: the dictated text of every final result is typed into the writer connected
// when it comes, nothing is dropped; partial and empty results type nothing.
TEST_F(AskQolaTest, WriterRules) {
    struct Case {
        const char* name;
        // "A", "B": connect that writer; "-": disconnect; "f text", "p text": a final or partial
        // result, read by a frame; "q text": a partial that no frame reads
        std::vector<std::string> steps;
        std::vector<std::string> typed_a, typed_b;
    };
    const Case cases[] = {
        {"the command's utterance had ended: the next sentence is typed", {"f start", "A", "f one", "f two"},
         {"one", "two"}, {}},
        {"no writer: nothing is typed", {"f one", "A", "f two", "f three"}, {"two", "three"}, {}},
        {"a second writer takes over, nothing dropped", {"A", "p on", "B", "f one", "f two"}, {}, {"one", "two"}},
        {"an empty final ends the utterance under way", {"p mm", "A", "f ", "f one"}, {"one"}, {}},
        {"partials are not typed", {"A", "p on", "f one", "p tw", "f two"}, {"one", "two"}, {}},
        {"speech under way when a writer is connected is typed", {"q hel", "A", "f hello"}, {"hello"}, {}},
        {"disconnect, then connect during speech: nothing dropped",
         {"A", "f one", "-", "f two", "p thr", "A", "f three", "f four"}, {"one", "three", "four"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<test::EngineLog>();
        mic = new test::FakeMicrophone;
        Ask_QOLA qola = make();
        auto a = std::make_shared<test::RecordingWriter>();
        auto b = std::make_shared<test::RecordingWriter>();
        for (const auto& step : c.steps) {
            if (step == "A" || step == "B") {
                qola.connect_to_writer(step == "A" ? a : b);
            } else if (step == "-") {
                qola.disconnect_from_writer();
            } else {
                hear(qola, script(step[0] == 'f', step.substr(2)));
                qola._perform_action();
                if (step[0] != 'q') {
                    EXPECT_EQ(qola.current_phrase(), step.substr(2));
                }
            }
        }
        EXPECT_EQ(a->typed(), c.typed_a);
        EXPECT_EQ(b->typed(), c.typed_b);
    }
}

// What is typed is the engine's dictated text, not the phrase the commands are matched in: an
// utterance the engine took for a command is heard and not typed.
TEST_F(AskQolaTest, ACommandWhileDictatingIsHeardAndNotTyped) {
    class CommandEngine : public test::FakeEngine {
    public:
        using FakeEngine::FakeEngine;
        std::string dictated() override {
            const std::string text = FakeEngine::dictated();
            return text == "stop dictation" ? "" : text;
        }
    };
    Ask_QOLA qola(std::unique_ptr<AudioSource>(mic), [this](int) { return std::make_unique<CommandEngine>(log); });
    auto writer = std::make_shared<test::RecordingWriter>();
    qola.connect_to_writer(writer);
    for (const char* text : {"hello", "stop dictation", "world"}) {
        hear(qola, script(true, text));
        qola._perform_action();
        EXPECT_EQ(qola.current_phrase(), text);
    }
    EXPECT_EQ(writer->typed(), (std::vector<std::string>{"hello", "world"}));
}

TEST_F(AskQolaTest, TheDeviceRateBuildsTheEngineAndAStepWithoutAudioDoesNothing) {
    Ask_QOLA qola = make();
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(qola.samplerate(), 44100);
    EXPECT_FALSE(qola._get_current_phrase_dict());
    hear(qola, script(false, "half"));
    qola._perform_action();
    EXPECT_EQ(qola.current_phrase(), "half");
    EXPECT_EQ(log->blocks, 1);
}

// A final phrase is not lost to a frame loop slower than the audio: the silence after it waits
// until it has been read, a new phrase does not.
TEST_F(AskQolaTest, AFinalPhraseStaysUntilRead) {
    Ask_QOLA qola = make();
    auto steps = [&](std::vector<std::pair<bool, std::string>> results) {
        for (const auto& [final, text] : results) {
            hear(qola, script(final, text));
            qola._perform_action();
        }
    };
    steps({{false, "next"}, {true, "next page"}, {false, ""}, {true, ""}});
    EXPECT_EQ(qola.current_phrase(), "next page");
    steps({{false, ""}});
    EXPECT_EQ(qola.current_phrase(), "");
    steps({{true, "next page"}, {false, "scroll"}});
    EXPECT_EQ(qola.current_phrase(), "scroll");
}

TEST_F(AskQolaTest, AResultMustHaveExactlyOneMember) {
    class Shaped : public test::FakeEngine {
    public:
        Shaped(std::shared_ptr<test::EngineLog> log, std::string json) : FakeEngine(std::move(log)), json_(std::move(json)) {}
        std::string partial_result() override { return json_; }

    private:
        std::string json_;
    };
    for (const std::string json : {"{}", "{\"partial\": \"a\", \"text\": \"b\"}", "[\"a\"]"}) {
        Ask_QOLA qola(std::make_unique<test::FakeMicrophone>(), [&](int) { return std::make_unique<Shaped>(log, json); });
        hear(qola, script(false, ""));
        EXPECT_THROW(qola._perform_action(), RuntimeError) << json;
    }
}

TEST_F(AskQolaTest, NoEngineNoRecogniser) {
    EXPECT_EQ(test::parts_of([&] {
                  Ask_QOLA(std::make_unique<test::FakeMicrophone>(),
                           [](int) -> std::unique_ptr<SpeechEngine> { throw RuntimeError("no model"); });
              }),
              std::vector<std::string>{"no model"});
}

TEST_F(AskQolaTest, StartEndAndRestart) {
    Ask_QOLA qola = make();
    auto writer = std::make_shared<test::RecordingWriter>();
    qola.connect_to_writer(writer);
    EXPECT_FALSE(qola.get_is_running());
    qola.start();
    qola.start();  // running: no second thread
    EXPECT_TRUE(qola.get_is_running());
    ASSERT_TRUE(mic->wait_open(true));
    EXPECT_EQ(mic->opened, 1);

    const short typed = script(true, "typed"), partial = script(false, "par");
    mic->say(typed);
    mic->say(partial);
    EXPECT_TRUE(eventually([&] { return qola.current_phrase() == "par"; }));
    EXPECT_EQ(writer->typed(), std::vector<std::string>{"typed"});

    qola.end();
    EXPECT_FALSE(qola.get_is_running());
    ASSERT_TRUE(mic->wait_open(false));  // the stream closes, even with no more audio
    // Audio queued while stopped and the phrase of the last run are gone after a restart, and the
    // engine forgets its unfinished utterance. The writer stays connected.
    const int blocks = log->blocks, resets = log->resets;
    hear(qola, script(true, "stale"));
    qola.start();
    EXPECT_TRUE(qola.get_is_running());
    EXPECT_EQ(qola.current_phrase(), "");
    ASSERT_TRUE(mic->wait_open(true));
    EXPECT_EQ(log->resets, resets + 1);
    mic->say(script(true, "again"));
    EXPECT_TRUE(eventually([&] { return writer->typed().size() == 2; }));
    EXPECT_EQ(writer->typed(), (std::vector<std::string>{"typed", "again"}));
    EXPECT_EQ(log->blocks, blocks + 1);
}

TEST_F(AskQolaTest, EndWithoutAudioThenStartAtOnce) {
    Ask_QOLA qola = make();
    for (int i = 0; i < 3; ++i) {
        qola.start();
        ASSERT_TRUE(mic->wait_open(true));
        qola.end();
        ASSERT_TRUE(mic->wait_open(false));
    }
    qola.start();
    EXPECT_TRUE(qola.get_is_running());
    EXPECT_TRUE(eventually([&] { return mic->opened == 4; }));
}

// A failing thread says why once and stops; the next start tries again.
TEST_F(AskQolaTest, AFailedThreadSaysWhyOnceIsNotRunningAndStartsAgain) {
    Ask_QOLA qola = make();
    auto writer = std::make_shared<test::RecordingWriter>();
    auto words = [&] { mic->say(script(true, "words")); };
    struct Case {
        const char* name;
        std::function<void()> fault;   // before the start
        std::function<void()> during;  // once the stream is open
        std::string says;
    };
    const Case cases[] = {
        {"there is no microphone", [&] { mic->present = false; }, nullptr,
         "[Speech Module] Spoken phrases are off: there is no microphone"},
        {"the stream cannot open", [&] { mic->refuse_open = true; }, nullptr,
         "[Speech Module] Spoken phrases are off: cannot open the input stream: no device"},
        {"no engine for the microphone's rate",
         [&] {
             refused_rate = 8000;
             mic->samplerate = 8000;
         },
         nullptr, "[Speech Module] Spoken phrases are off: no engine at 8000 Hz"},
        {"the stream ends by itself", [] {}, [&] { mic->break_off("unplugged"); },
         "[Speech Module] Spoken phrases are off: the microphone stopped: unplugged"},
        {"the engine fails",
         [&] {
             std::lock_guard lock(log->mutex);
             log->fail_next_block = true;
         },
         words, "[Speech Module] The recogniser stopped: engine failure"},
        {"the writer fails",
         [&] {
             writer->fail = true;
             qola.connect_to_writer(writer);
             qola.connect_to_writer(writer);  // a replacement: nothing is dropped
         },
         words, "[Speech Module] The recogniser stopped: typing failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        testing::internal::CaptureStderr();
        qola.start();
        if (c.during) {
            ASSERT_TRUE(mic->wait_open(true));
            c.during();
        }
        EXPECT_TRUE(eventually([&] { return !qola.get_is_running(); }));
        EXPECT_TRUE(mic->wait_open(false));
        // Said once, however long it stays off.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.says + "\n");
        mic->present = true;
        mic->refuse_open = false;
        mic->samplerate = 0;
        writer->fail = false;
        qola.disconnect_from_writer();
        qola.start();  // joins the failed thread
        EXPECT_TRUE(mic->wait_open(true));
        EXPECT_TRUE(qola.get_is_running());
        qola.end();
        ASSERT_TRUE(mic->wait_open(false));
    }
}

// Without a microphone the engine is built at a rate of its own; the first start that finds a
// device uses it, at the device's rate.
TEST_F(AskQolaTest, AMicrophoneThatComesLaterIsUsedAtTheNextStart) {
    mic->present = false;
    Ask_QOLA qola = make();
    EXPECT_EQ(rate, Ask_QOLA::kRateWithoutDevice);
    testing::internal::CaptureStderr();
    qola.start();
    EXPECT_TRUE(eventually([&] { return !qola.get_is_running(); }));
    testing::internal::GetCapturedStderr();
    mic->present = true;
    mic->samplerate = 48000;
    qola.set_commands({"next mode"});
    qola.start();
    ASSERT_TRUE(mic->wait_open(true));
    mic->say(script(false, "next"));
    EXPECT_TRUE(eventually([&] { return qola.current_phrase() == "next"; }));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(qola.samplerate(), 48000);
    // The new engine listens for the commands too.
    std::lock_guard lock(log->mutex);
    ASSERT_FALSE(log->commands.empty());
    EXPECT_EQ(log->commands.back(), std::vector<std::string>{"next mode"});
}

// An engine rebuilt for a microphone of another rate while dictating is told to dictate too: it
// loads its dictation model only then, and types nothing without it.
TEST_F(AskQolaTest, AMicrophoneOfAnotherRateKeepsDictationOn) {
    class DictatingEngine : public test::FakeEngine {
    public:
        using FakeEngine::FakeEngine;
        std::string dictated() override { return on_ ? FakeEngine::dictated() : ""; }
        void set_dictation(bool on) override {
            FakeEngine::set_dictation(on);
            on_ = on;
        }

    private:
        bool on_ = false;
    };
    Ask_QOLA qola(std::unique_ptr<AudioSource>(mic), [this](int samplerate) {
        rate = samplerate;
        return std::make_unique<DictatingEngine>(log);
    });
    auto writer = std::make_shared<test::RecordingWriter>();
    qola.connect_to_writer(writer);
    for (const int samplerate : {44100, 48000}) {
        mic->samplerate = samplerate;
        qola.start();
        ASSERT_TRUE(mic->wait_open(true));
        mic->say(script(true, std::to_string(samplerate)));
        EXPECT_TRUE(eventually([&] { return qola.current_phrase() == std::to_string(samplerate); }));
        EXPECT_EQ(rate, samplerate);
        qola.end();
        ASSERT_TRUE(mic->wait_open(false));
    }
    EXPECT_EQ(writer->typed(), (std::vector<std::string>{"44100", "48000"}));
}

// A running stream that delivers nothing for the allowed gap counts as lost.
TEST_F(AskQolaTest, AStreamThatGoesQuietIsLost) {
    auto qola = make(AudioTimes{std::chrono::seconds(3), std::chrono::seconds(1)});
    testing::internal::CaptureStderr();
    qola->start();
    ASSERT_TRUE(mic->wait_open(true));
    // Blocks keep it running well past the gap.
    for (int i = 0; i < 40; ++i) {
        mic->say(script(false, ""));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(qola->get_is_running());
    EXPECT_TRUE(eventually([&] { return !qola->get_is_running(); }));
    EXPECT_TRUE(mic->wait_open(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Speech Module] Spoken phrases are off: no sound from the microphone for 1 s\n");
}

// A device that hangs in a call holds up no caller longer than the bound: the start whose device
// does not answer fails, and ending, starting again and destroying return at once.
TEST_F(AskQolaTest, ADeviceThatHangsHoldsUpNobody) {
    const AudioTimes times{std::chrono::milliseconds(300), std::chrono::seconds(60)};
    mic->samplerate = 44100;
    mic->hold();
    std::unique_ptr<Ask_QOLA> qola;
    ASSERT_TRUE(returns([&] { qola = make(times); }));
    EXPECT_EQ(rate, Ask_QOLA::kRateWithoutDevice);
    testing::internal::CaptureStderr();
    qola->start();
    EXPECT_TRUE(eventually([&] { return !qola->get_is_running(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Speech Module] Spoken phrases are off: the microphone did not answer within 0.3 s\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(returns([&] {
        for (int i = 0; i < 3; ++i) {
            qola->start();
            qola->end();
        }
    }));
    testing::internal::GetCapturedStderr();
    // Once the device answers, the next start opens it at its rate.
    mic->release();
    qola->start();
    EXPECT_TRUE(mic->wait_open(true));
    EXPECT_EQ(rate, 44100);
    // It hangs in closing: end and the destructor return all the same.
    mic->hold();
    EXPECT_TRUE(returns([&] { qola.reset(); }));
    mic->release();  // the microphone goes with the calls it held
}

// The frame thread never waits for the recognition thread: while the engine is busy with a
// block, checking a command, reading the phrase, switching dictation and ending and starting the
// recogniser all return.
TEST_F(AskQolaTest, NothingTheFrameThreadCallsWaitsForADecode) {
    struct Busy {
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, released = false;
    };
    auto busy = std::make_shared<Busy>();
    class BusyEngine : public test::FakeEngine {
    public:
        BusyEngine(std::shared_ptr<test::EngineLog> log, std::shared_ptr<Busy> busy)
            : FakeEngine(std::move(log)), busy_(std::move(busy)) {}
        bool accept_waveform(const short* samples, size_t count) override {
            std::unique_lock lock(busy_->mutex);
            busy_->inside = true;
            busy_->changed.notify_all();
            busy_->changed.wait(lock, [&] { return busy_->released; });
            lock.unlock();
            return FakeEngine::accept_waveform(samples, count);
        }

    private:
        std::shared_ptr<Busy> busy_;
    };
    Ask_QOLA qola(std::unique_ptr<AudioSource>(mic), [&](int) { return std::make_unique<BusyEngine>(log, busy); });
    qola.start();
    ASSERT_TRUE(mic->wait_open(true));
    mic->say(script(true, "a long sentence"));
    {
        std::unique_lock lock(busy->mutex);
        ASSERT_TRUE(busy->changed.wait_for(lock, std::chrono::seconds(10), [&] { return busy->inside; }));
    }
    EXPECT_TRUE(returns([&] {
        qola.check_command("next mode");
        qola.set_commands({"next mode"});
        qola.current_phrase();
        qola.connect_to_writer(std::make_shared<test::RecordingWriter>());
        qola.disconnect_from_writer();
        qola.end();
        qola.start();
        qola.end();
    }));
    {
        std::lock_guard lock(busy->mutex);
        busy->released = true;
    }
    busy->changed.notify_all();
    EXPECT_TRUE(mic->wait_open(false));
}

TEST_F(AskQolaTest, AudioStatusIsReportedAndTheBlockKept) {
    Ask_QOLA qola = make();
    std::vector<short> block(Ask_QOLA::block_frames(16000), 0);
    block[0] = script(false, "kept");
    testing::internal::CaptureStderr();
    qola._callback(block.data(), block.size(), "input overflow");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "input overflow\n");
    qola._perform_action();
    EXPECT_EQ(qola.current_phrase(), "kept");
}

// The engine listens for the module's commands, while dictating too, and is told when dictation
// starts and ends.
TEST_F(AskQolaTest, CommandsAndDictationReachTheEngine) {
    Ask_QOLA qola = make();
    using Names = std::vector<std::string>;
    auto step = [&] {
        hear(qola, script(false, ""));
        qola._perform_action();
        std::lock_guard lock(log->mutex);
        return std::make_pair(log->commands.empty() ? Names{"<none>"} : log->commands.back(),
                              log->dictation.empty() ? -1 : static_cast<int>(log->dictation.back()));
    };
    EXPECT_EQ(step(), std::make_pair(Names{}, 0));
    qola.set_commands({"next", "next mode"});
    EXPECT_EQ(step(), std::make_pair(Names{"next", "next mode"}, 0));
    qola.connect_to_writer(std::make_shared<test::RecordingWriter>());
    EXPECT_EQ(step(), std::make_pair(Names{"next", "next mode"}, 1));
    qola.disconnect_from_writer();
    EXPECT_EQ(step(), std::make_pair(Names{"next", "next mode"}, 0));
    step();
    EXPECT_EQ(log->commands.size(), 2u);  // told only of changes
    EXPECT_EQ(log->dictation.size(), 3u);
    log->unknown_words = {"mdoe"};
    EXPECT_THROW(qola.check_command("next mdoe"), ValueError);
}

// The command whose phrase a frame had just read when dictation came on switched it on: while
// dictating it would do nothing, so the engine does not listen for it ("stop dictation" cannot be
// taken for "start dictation"). Dictation switched on otherwise keeps every command.
TEST_F(AskQolaTest, TheCommandThatSwitchedDictationOnDoesNotCompeteWhileDictating) {
    Ask_QOLA qola = make();
    using Names = std::vector<std::string>;
    const Names all = {"start dictation", "stop dictation", "next mode"};
    qola.set_commands(all);
    auto engine_commands = [&] {
        hear(qola, script(false, ""));
        qola._perform_action();
        std::lock_guard lock(log->mutex);
        return log->commands.back();
    };
    hear(qola, script(true, "start dictation"));
    qola._perform_action();
    EXPECT_EQ(qola.current_phrase(), "start dictation");
    qola.connect_to_writer(std::make_shared<test::RecordingWriter>());
    EXPECT_EQ(engine_commands(), (Names{"stop dictation", "next mode"}));
    qola.disconnect_from_writer();
    EXPECT_EQ(engine_commands(), all);
    // A new utterance since: the command heard before it did not switch dictation on.
    hear(qola, script(true, "next mode"));
    qola._perform_action();
    EXPECT_EQ(qola.current_phrase(), "next mode");
    hear(qola, script(false, "some"));
    qola._perform_action();
    qola.connect_to_writer(std::make_shared<test::RecordingWriter>());
    EXPECT_EQ(engine_commands(), all);
}

TEST(AskQolaInstance, ConcurrentFirstRequestsCreateOneAndAFailedRequestStoresNothing) {
    std::atomic<int> created{0};
    std::atomic<bool> fail{true};
    set_recogniser_factory([&]() -> std::shared_ptr<Recogniser> {
        ++created;
        if (fail) throw RuntimeError("[Speech Module] there is no default input device");
        return std::make_shared<Ask_QOLA>(std::make_unique<test::FakeMicrophone>(), [](int) {
            return std::make_unique<test::FakeEngine>(std::make_shared<test::EngineLog>());
        });
    });
    EXPECT_THROW(ask_qola(), RuntimeError);
    fail = false;
    std::shared_ptr<Recogniser> got[4];
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&g] { g = ask_qola(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(created, 2);
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
    set_recogniser_factory(nullptr);
}

}  // namespace
}  // namespace zv
