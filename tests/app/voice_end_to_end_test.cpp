// The whole program in the shipped voice mode: an ALSA file device stands in for the microphone
// and the real PocketSphinx model hears espeak-ng's voice. A spoken shortcut's key reaches a
// window of the test's own once; "next mode" moves to the next mode, whose name the preview shows;
// dictation switched on and off by voice types the sentence between into that window.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scripts/speech_module/ask_qola.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/json_editors/mode_editor.h"
#include "scripts/zelvora_api.h"
#include "tests/app/app_display.h"
#include "tests/support/alsa_microphone.h"
#include "tests/support/speech_audio.h"
#include "tests/support/speech_recogniser.h"
#include "tests/support/video_camera.h"
#include "tests/support/x11_input_state.h"
#include "tests/support/x11_test_window.h"

namespace {

class VoiceEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override { use_shipped_data("voice"); }

    // Says `phrases` into the microphone, `pause` seconds apart, films an empty room (nothing for
    // the hand or body modules to see), opens a window beside the preview and starts the program.
    void start_listening(const std::vector<std::string>& phrases, const std::string& voice, double pause) {
        // PortAudio sees the ALSA default device at 44100 Hz.
        constexpr int rate = 44100;
        zv::test::Samples audio = zv::test::silence(1.5, rate);
        for (const auto& phrase : phrases) {
            zv::test::append(audio, zv::test::spoken(phrase, rate, voice));
            zv::test::append(audio, zv::test::silence(pause, rate));
        }
        microphone = std::make_unique<zv::test::AlsaFileMicrophone>(folder.path(), audio, rate, zv::Ask_QOLA::block_frames(rate));
        zv::test::use_recogniser();
        const std::filesystem::path recording = folder.path() / "room.avi";
        ASSERT_TRUE(zv::test::write_recording(recording, std::vector<cv::Mat>(10, cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128))), 10));
        camera = std::make_unique<zv::test::VideoCamera>(recording, 10);
        window = std::make_unique<zv::test::TestWindow>(300, 200, 700, 500);
        ASSERT_TRUE(window->ok());
        testing::internal::CaptureStdout();
        zv::ZelvoraAPI::start();
        ASSERT_TRUE(zv::ZelvoraAPI::get_state()) << testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<zv::test::AlsaFileMicrophone> microphone;
    std::unique_ptr<zv::test::VideoCamera> camera;
    std::unique_ptr<zv::test::TestWindow> window;
};

}  // namespace

TEST_F(VoiceEndToEnd, ASpokenShortcutPressesItsKeyOnceAndNextModeSwitches) {
    const std::string next = zv::ModeEditor().get_data("iteration_order/voice").as_text();
    // A sentence that is no command comes first: it presses nothing.
    ASSERT_NO_FATAL_FAILURE(start_listening({"good morning everyone", "scroll down", "next mode"}, "en-us", 2.0));
    zv::test::TestWindow& window = *this->window;
    // Until the switch has been made (the recogniser stops with the mode), or long after.
    std::vector<std::string> keys;
    for (int frame = 0; frame < 3000; ++frame) {
        zv::ZelvoraAPI::run();
        if (frame % 10 == 9) {
            const auto got = window.collect(1);
            keys.insert(keys.end(), got.begin(), got.end());
            if (zv::test::saved_mode() == next) break;
        }
    }
    // A few frames more for the preview to show the new mode.
    for (int frame = 0; frame < 5; ++frame) zv::ZelvoraAPI::run();
    const auto rest = window.collect(4);
    keys.insert(keys.end(), rest.begin(), rest.end());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(keys, (std::vector<std::string>{"key_down Next", "key_up Next"})) << printed;
    EXPECT_EQ(zv::test::saved_mode(), next) << printed;

    // The mode's name at the top left of the preview is the new one's.
    const cv::Mat screen = zv::test::preview_image(folder.path());
    ASSERT_EQ(screen.size(), cv::Size(640, 480));
    // The room is one grey; the label is drawn on it, above the next mode's own counters.
    const cv::Rect label(0, 5, 200, 31);
    auto differs_from = [&](const std::string& name) {
        cv::Mat expected(screen.size(), screen.type(), screen.at<cv::Vec3b>(470, 630));
        zv::ActiveModeNameElement element;
        element.update(zv::Value::dict({{zv::Value("name"), zv::Value(name)}}));
        element.update_display(expected);
        return cv::norm(screen(label), expected(label), cv::NORM_INF);
    };
    EXPECT_LE(differs_from(next), 12);
    EXPECT_GT(differs_from("voice"), 100);

    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    zv::test::InputState input;
    EXPECT_EQ(input.keys_down(), std::vector<std::string>{});
}

// Dictation by voice into a window: the sentence right after "start dictation" is typed, with
// Enter; "stop dictation", said while dictating, is heard and not typed, and the sentence after it
// is not typed either; the commands keep working ("next mode" switches).
TEST_F(VoiceEndToEnd, DictationSwitchedOnAndOffByVoiceTypesTheFirstSentence) {
    const std::string next = zv::ModeEditor().get_data("iteration_order/voice").as_text();
    ASSERT_NO_FATAL_FAILURE(start_listening(
        {"start dictation", "the weather is nice today", "stop dictation", "good morning everyone", "next mode"},
        "en-us", 2.5));
    zv::test::TestWindow& window = *this->window;
    for (int frame = 0; frame < 3000; ++frame) {
        zv::ZelvoraAPI::run();
        if (frame % 10 == 9) {
            window.collect(1);
            if (zv::test::saved_mode() == next) break;
        }
    }
    // Typing runs on the recogniser's thread; its keys may still be arriving.
    while (!window.collect(100).empty()) {
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(zv::test::saved_mode(), next) << printed;
    // One line: the first sentence (the general model's words for it, whatever they are).
    ASSERT_GT(window.text.size(), 1u) << printed;
    EXPECT_EQ(window.text.back(), '\r') << window.text;
    EXPECT_EQ(std::count(window.text.begin(), window.text.end(), '\r'), 1) << window.text;
    EXPECT_EQ(window.text.find("dictation"), std::string::npos) << window.text;

    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
}
