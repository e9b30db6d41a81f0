/*
 * Checks that the recogniser's phrase turns into gestures, and that the module starts, configures
 * and ends the recogniser as gestures come and go. The fixture installs a factory that hands out
 * one shared FakeRecogniser, so a test can set the phrase and read back what the module asked for.
 * Its frame method plays one frame of the model: it sets the phrase, collects the gestures that
 * began, then updates the active ones and drops those that finished. SpeechPosition is also tested
 * alone, without a module or recogniser.
 */
#include "scripts/speech_module/speech_module.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/speech_module/speech_gesture.h"
#include "scripts/speech_module/speech_landmark_detector.h"
#include "scripts/speech_module/speech_position.h"

namespace zv {
namespace {

// The recogniser as the module sees it: a phrase the test sets, and what the module asked.
class FakeRecogniser : public Recogniser {
public:
    bool get_is_running() override { return running; }
    void start() override {
        ++starts;
        running = true;
    }
    void end() override {
        ++ends;
        running = false;
    }
    void connect_to_writer(std::shared_ptr<TextWriter>) override {}
    void disconnect_from_writer() override {}
    std::string current_phrase() override { return phrase; }
    // Appends instead of replacing, so a test can compare the whole sequence of lists and not just
    // the latest one.
    void set_commands(std::vector<std::string> c) override { commands.push_back(std::move(c)); }
    void check_command(const std::string& command) override {
        // Refuses one misspelling, so a test can have a command rejected: "next mdoe" contains it,
        // "next mode" does not.
        if (command.find("mdoe") != std::string::npos) throw ValueError("unknown word 'mdoe'");
    }

    bool running = false;
    int starts = 0, ends = 0;
    std::string phrase;
    std::vector<std::vector<std::string>> commands;
};

// Builds a position as one frame would give it. The phrase is stored as the landmark's name with
// no value; without a phrase the landmarks pointer is null, which differs from an empty phrase,
// where the map exists and holds an empty name.
PositionPtr position(const std::optional<std::string>& phrase, const NameSet& commands) {
    auto landmarks = std::make_shared<LandmarkMap>();
    if (phrase) landmarks->set(*phrase, std::nullopt);
    return std::make_shared<SpeechPosition>(phrase ? landmarks : nullptr, std::make_shared<const NameSet>(commands));
}

// The recogniser's phrase is the command it heard, or nothing: it is the one command true.
TEST(SpeechPosition, ThePhraseIsTheOneCommandTrue) {
    const struct {
        NameSet commands;
        std::optional<std::string> phrase;
        std::optional<std::string> matched;
    } cases[] = {
        {{"next", "next mode"}, "next mode", "next mode"},
        {{"next", "next mode"}, "next", "next"},
        {{"next", "next mode"}, "next mode please", std::nullopt},  // no command: nothing is searched in it
        {{"no"}, "i know", std::nullopt},
        {{"Next"}, "next", std::nullopt},               // case counts
        {{"next"}, "", std::nullopt},                   // silence
        {{"next"}, std::nullopt, std::nullopt},         // no landmark this frame
        {{}, "next", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase.value_or("<none>"));
        const auto p = position(c.phrase, c.commands);
        EXPECT_EQ(p->get_primitives_names(), c.commands);
        for (const auto& command : c.commands) {
            // A command that was not heard is unknown (nullopt), never false. For the phrase "next
            // mode", "next mode" is true while "next" stays nullopt, although the phrase begins
            // with it.
            const PrimitiveState expected = c.matched == command ? PrimitiveState(true) : std::nullopt;
            EXPECT_EQ(p->get_primitive(command), expected) << command;
        }
        EXPECT_EQ(p->get_primitive("not a command"), std::nullopt);
    }
    EXPECT_THROW(position("next", {"next"})->get_landmark("next"), NotImplementedError);
}

class SpeechModuleTest : public ::testing::Test {
protected:
    SpeechModuleTest() {
        set_recogniser_factory([this] { return recogniser; });
    }
    // The factory captures this, so it must be removed before the fixture goes away.
    ~SpeechModuleTest() override { set_recogniser_factory(nullptr); }

    // One frame with the recogniser's phrase: the names of the gestures that began.
    std::vector<std::string> frame(Module& module, const std::string& phrase) {
        recogniser->phrase = phrase;
        RawData raw;
        std::vector<std::string> names;
        for (const auto& g : module.update_and_get_activated_gestures(raw, cv::Mat())) {
            names.push_back(g->get_name());
            // Kept across frames, because a gesture that began in one frame has to be updated in
            // later ones to find out when it ends.
            active.push_back(g);
        }
        // Then the model updates every active gesture and drops those whose update is false.
        std::erase_if(active, [](const GesturePtr& g) { return !g->update(); });
        return names;
    }

    std::shared_ptr<FakeRecogniser> recogniser = std::make_shared<FakeRecogniser>();
    std::vector<GesturePtr> active;
};

TEST_F(SpeechModuleTest, EachOccurrenceOfACommandIsAGestureForOneFrame) {
    auto module = SpeechModule::kind().create();
    EXPECT_EQ(recogniser->starts, 1);
    module->add_gesture("say_next", {Primitive("next", true)});
    module->add_gesture("say_next_mode", {Primitive("next mode", true)});
    // Neither of the next two gestures can begin: "stop" is either true or unknown, so a required
    // false is not met, and a single phrase cannot make both "next" and "scroll" true.
    module->add_gesture("never_false", {Primitive("stop", false)});
    module->add_gesture("never_both", {Primitive("next", true), Primitive("scroll", true)});
    using Names = std::vector<std::string>;
    // The phrase is heard, stays, is cleared and heard again.
    const std::pair<std::string, Names> frames[] = {
        {"", {}},          {"next", {"say_next"}}, {"next mode", {"say_next_mode"}}, {"next mode", {}},
        {"next mode", {}}, {"", {}},               {"next mode", {"say_next_mode"}}, {"stop", {}},
        {"scroll", {}},
    };
    for (const auto& [phrase, began] : frames) {
        EXPECT_EQ(frame(*module, phrase), began) << phrase;
        // At the change from "next" to "next mode" the first gesture must be dropped in the same
        // frame in which the second begins, or two would be active.
        EXPECT_LE(active.size(), 1u) << phrase;
    }
    EXPECT_TRUE(active.empty());
}

TEST_F(SpeechModuleTest, ANewModuleHearsThePhraseLeftInTheRecogniser) {
    recogniser->running = true;
    auto module = SpeechModule::kind().create();
    EXPECT_EQ(recogniser->starts, 0);  // running already
    module->add_gesture("say_next", {Primitive("next", true)});
    // The phrase was there before the module's first frame, yet it counts as a new occurrence,
    // since this module has no earlier position to compare it with.
    EXPECT_EQ(frame(*module, "next"), std::vector<std::string>{"say_next"});
}

TEST_F(SpeechModuleTest, TheRecogniserListensForTheCommandsInUseAndEndsWithTheLastGesture) {
    auto module = SpeechModule::kind().create();
    module->add_gesture("a", {Primitive("next", true)});
    module->add_gesture("b", {Primitive("next mode", true)});
    // The refused command must leave nothing behind: the lists compared below have no entry for
    // it.
    EXPECT_THROW(module->add_gesture("c", {Primitive("next mdoe", true)}), ValueError);
    module->remove_gesture("a");
    EXPECT_EQ(recogniser->ends, 0);
    module->remove_gesture("b");
    using Commands = std::vector<std::vector<std::string>>;
    // One list per successful change: adding a, adding b, removing a, removing b. Each holds all
    // the commands then in use, and the final empty one comes with the end of the recogniser.
    EXPECT_EQ(recogniser->commands, (Commands{{"next"}, {"next", "next mode"}, {"next mode"}, {}}));
    EXPECT_EQ(recogniser->ends, 1);
    EXPECT_FALSE(module->is_active());
    // A reset with the recogniser ended only forgets the position.
    frame(*module, "next");
    module->reset();
    EXPECT_EQ(recogniser->ends, 1);
}

TEST_F(SpeechModuleTest, ResetForgetsThePositionAndEndsARunningRecogniser) {
    auto module = SpeechModule::kind().create();
    module->add_gesture("say_next", {Primitive("next", true)});
    frame(*module, "next");
    const auto& tracker = module->get_position_trackers().at("speech");
    // Shows that the frame did set a position, so the null after the reset is the work of the
    // reset.
    ASSERT_NE(tracker->get_current_position(), nullptr);
    module->reset();
    EXPECT_EQ(tracker->get_current_position(), nullptr);
    EXPECT_EQ(recogniser->ends, 1);
}

TEST(SpeechModuleKind, IsTheSpeechTrackerWithoutARecogniserNothingIsBuilt) {
    // Cleared explicitly, as this test runs outside the fixture and must not depend on which tests
    // ran before it.
    set_recogniser_factory(nullptr);
    EXPECT_EQ(SpeechModule::kind().tracker_names, NameSet{"speech"});
    EXPECT_THROW(SpeechModule::kind().create(), RuntimeError);
}

}  // namespace
}  // namespace zv
