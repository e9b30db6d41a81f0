// Voice input through the whole program: an ALSA file device stands in for the microphone, the
// real PocketSphinx model hears the command, and its key reaches a window on a private X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/transcription.h"
#include "scripts/package.h"
#include "scripts/platform/os.h"
#include "scripts/platform/x11_os.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "scripts/speech_module/speech_model_folder.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/zelvora_api.h"
#include "tests/speech_module/speech_fakes.h"
#include "tests/support/alsa_microphone.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"
#include "tests/support/speech_audio.h"
#include "tests/support/video_camera.h"
#include "tests/support/x11_test_window.h"
#include "tests/support/xvfb.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

TEST(VoiceEndToEnd, ASpokenCommandPressesItsKeyOnce) {
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    test::TempDataFolder data;
    data.copy_shipped("config.json");
    data.write("gestures.json", R"({"speech": {"next page": {"next page": true}}})");
    data.write("events.json", R"({"page_by_voice": {"type": "SpeechEvent", "args": {"phrase": "next page"},
        "bodypart_names_to_type": {"speech": "speech"}, "triggers": {"next page": ["Keyboard", "page_down"]}}})");
    data.write("mode_controller.json",
               R"({"modes": {"voice": ["page_by_voice"]}, "iteration_order": {"voice": "voice"}, "current_mode": "voice"})");
    fs::create_directories(data.path() / "ml_models" / "speech");
    // The model set-up links as the shipped one.
    fs::create_directory_symlink("/usr/share/pocketsphinx/model/en-us", data.path() / "ml_models" / "speech" / "english");

    // PortAudio sees the ALSA default device at 44100 Hz.
    constexpr int rate = 44100;
    test::Samples audio = test::silence(1.5, rate);
    test::append(audio, test::spoken("next page", rate));
    test::append(audio, test::silence(3.0, rate));
    test::AlsaFileMicrophone microphone(data.path(), audio, rate, Ask_QOLA::kBlockFrames);

    _reset_loaded_packages();
    load_package();
    ZelvoraAPI::_set_up();
    ZelvoraAPI::hide_view();  // the test window keeps the focus
    test::VideoCamera camera(test::opencv_sample("vtest.avi"), 10);
    test::TestWindow window;
    ASSERT_TRUE(window.ok());
    // Output goes through a connection that closes before the X server stops.
    platform::ScopedOS scoped(std::make_shared<platform::X11OS>());

    testing::internal::CaptureStdout();
    ZelvoraAPI::start();
    // Until the whole recording has been heard, and a little more.
    std::vector<std::string> keys;
    for (int frame = 0; frame < 3000 && !microphone.played(); ++frame) {
        ZelvoraAPI::run();
        if (frame % 10 == 9) {
            const auto got = window.collect(1);
            keys.insert(keys.end(), got.begin(), got.end());
        }
    }
    for (int frame = 0; frame < 20; ++frame) ZelvoraAPI::run();
    const auto rest = window.collect(4);
    keys.insert(keys.end(), rest.begin(), rest.end());
    EXPECT_TRUE(ask_qola()->get_is_running());
    ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(microphone.played());
    EXPECT_EQ(keys, (std::vector<std::string>{"key_down Next", "key_up Next"}));
    // Stopping dropped the module, which ended the recogniser; forgetting it closes the stream.
    EXPECT_FALSE(ask_qola()->get_is_running());
    set_recogniser_factory(nullptr);
    _reset_loaded_packages();
}

TEST(VoiceEndToEnd, DictatedTextIsTypedIntoTheFocusedWindow) {
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    test::TestWindow window;
    ASSERT_TRUE(window.ok());
    auto x11 = std::make_shared<platform::X11OS>();
    x11->set_library_pause(std::chrono::milliseconds(0));
    platform::ScopedOS scoped(x11);
    auto log = std::make_shared<test::EngineLog>();
    log->script = {{true, "the command that switched dictation on"}, {false, "hello"}, {true, "hello world"}};
    auto* mic = new test::FakeMicrophone;
    set_recogniser_factory([&] {
        return std::make_shared<Ask_QOLA>(std::unique_ptr<AudioSource>(mic),
                                          [&](int) { return std::make_unique<test::FakeEngine>(log); });
    });
    Transcriber transcriber(nullptr);
    transcriber.start_transcribe();
    ASSERT_TRUE(mic->wait_open(true));
    for (short block : {0, 1, 2}) mic->say(block);
    window.collect(24);
    EXPECT_EQ(window.text, "hello world\r");
    transcriber.stop_transcribe();
    set_recogniser_factory(nullptr);
}

// After set-up, the shipped data folder's speech model is Debian's PocketSphinx model.
TEST(SpeechSetUp, TheShippedDataFolderPassesTheStartUpCheck) {
    const std::string shipped = (test::source_dir() / "data").string();
    const std::string previous = get_data_folder();
    set_data_folder(shipped);
    _reset_loaded_packages();
    EXPECT_NO_THROW(load_package()) << "run tools/setup.sh";
    EXPECT_TRUE(find_pocketsphinx_model(speech_model_folder()));
    set_recogniser_factory(nullptr);
    _reset_loaded_packages();
    set_data_folder(previous);
}

}  // namespace
}  // namespace zv
