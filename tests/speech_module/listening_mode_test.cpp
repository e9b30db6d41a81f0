// A mode that listens, through the mode controller, with the real recogniser on a microphone that
// comes and goes: the mode runs without one, the preview says that its spoken phrases are off
// while they are, and a microphone there at the next switch to a listening mode is used.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "scripts/core/model.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"
#include "tests/speech_module/speech_fakes.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

class ListeningModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.copy_shipped("config.json");
        data.add_empty_speech_model();
        load_package();
        data.write("gestures.json", R"({"speech": {"next mode": {"next mode": true}}})");
        data.write("events.json", R"({"next_mode_by_voice": {"type": "SpeechEvent", "args": {"phrase": "next mode"},
            "bodypart_names_to_type": {"speech": "speech"}, "triggers": {"next mode": ["IterativeModeChange", "next_mode"]}}})");
        data.write("mode_controller.json", R"({"modes": {"listening": ["next_mode_by_voice"], "quiet": []},
            "iteration_order": {"listening": "quiet", "quiet": "listening"}, "current_mode": "listening"})");
        mic->present = false;
        set_recogniser_factory([this] {
            return std::make_shared<Ask_QOLA>(std::unique_ptr<AudioSource>(mic),
                                              [this](int) { return std::make_unique<test::FakeEngine>(log); });
        });
    }
    void TearDown() override { set_recogniser_factory(nullptr); }

    void frame(ModeController& controller) {
        controller.change_mode_if_needed();
        model.process_frame(image);
    }
    // Whether the preview shows the note, after frames until it does or a few seconds passed.
    bool shows_note(ModeController& controller, bool expected) {
        bool shown = !expected;
        test::eventually([&] {
            frame(controller);
            shown = note_drawn();
            return shown == expected;
        });
        return shown;
    }
    bool note_drawn() const {
        DisplayElement* element = view.element("speech_off_element");
        if (!element) return false;
        cv::Mat drawn = cv::Mat::zeros(480, 640, CV_8UC3), note = drawn.clone();
        element->update_display(drawn);
        SpeechOffElement off;
        off.update(Value::dict({{"off", true}}));
        off.update_display(note);
        return cv::norm(drawn, note, cv::NORM_INF) == 0;
    }

    test::TempDataFolder data;
    std::shared_ptr<test::EngineLog> log = std::make_shared<test::EngineLog>();
    test::FakeMicrophone* mic = new test::FakeMicrophone;
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
    cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC3);
};

TEST_F(ListeningModeTest, ThePreviewSaysWhileSpokenPhrasesAreOff) {
    testing::internal::CaptureStderr();
    ModeController controller(model, &view);
    EXPECT_TRUE(shows_note(controller, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Speech Module] Spoken phrases are off: there is no microphone\n");

    // Leaving the mode takes the note away; a microphone plugged in meanwhile is used as soon as
    // a mode listens again.
    controller.set_next_mode("quiet");
    frame(controller);
    EXPECT_FALSE(note_drawn());
    mic->present = true;
    controller.set_next_mode("listening");
    frame(controller);
    ASSERT_TRUE(mic->wait_open(true));
    frame(controller);
    EXPECT_FALSE(note_drawn());

    // It is heard: "next mode" moves on.
    {
        std::lock_guard lock(log->mutex);
        log->script = {{true, "next mode"}};
    }
    mic->say(0);
    EXPECT_TRUE(test::eventually([&] {
        frame(controller);
        return controller.get_current_mode() == "quiet";
    }));
    // The last run's stream closes before the next opens: the break below is the new run's.
    ASSERT_TRUE(mic->wait_open(false));

    // Back, and the microphone goes away during the run.
    controller.set_next_mode("listening");
    frame(controller);
    ASSERT_TRUE(mic->wait_open(true));
    testing::internal::CaptureStderr();
    mic->break_off("unplugged");
    EXPECT_TRUE(shows_note(controller, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Speech Module] Spoken phrases are off: the microphone stopped: unplugged\n");
    controller.close();
}

}  // namespace
}  // namespace zv
