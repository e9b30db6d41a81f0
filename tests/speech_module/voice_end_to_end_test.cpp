// Dictation typed into a window on a private X server, and the shipped speech model after set-up.
// (The shipped voice mode through the whole program is tests/app/voice_end_to_end_test.cpp.)
#include <gtest/gtest.h>


#include "scripts/gesture_event_handlers/transcription.h"
#include "scripts/package.h"
#include "scripts/platform/os.h"
#include "scripts/platform/x11_os.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "scripts/speech_module/speech_model_folder.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/speech_module/speech_fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"
#include "tests/support/x11_test_window.h"
#include "tests/support/xvfb.h"

namespace zv {
namespace {


// The scripted engine gives an unfinished "hello" and then a finished "hello world"; only the
// finished phrase is expected in the window, with a return after it.
TEST(VoiceEndToEnd, DictatedTextIsTypedIntoTheFocusedWindow) {
    test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    test::TestWindow window;
    ASSERT_TRUE(window.ok());
    auto x11 = std::make_shared<platform::X11OS>();
    x11->set_library_pause(std::chrono::milliseconds(0));
    platform::ScopedOS scoped(x11);
    auto log = std::make_shared<test::EngineLog>();
    log->script = {{false, "hello"}, {true, "hello world"}};
    auto* mic = new test::FakeMicrophone;
    set_recogniser_factory([&] {
        // The recogniser takes ownership of the microphone here, so the factory may run only once;
        // `mic` stays behind as a plain pointer for the test to speak through.
        return std::make_shared<Ask_QOLA>(std::unique_ptr<AudioSource>(mic),
                                          [&](int) { return std::make_unique<test::FakeEngine>(log); });
    });
    Transcriber transcriber(nullptr);
    transcriber.start_transcribe();
    ASSERT_TRUE(mic->wait_open(true));
    for (short block : {0, 1}) mic->say(block);
    // "hello world" and the return make twelve characters, and 24 is two for each.
    window.collect(24);
    EXPECT_EQ(window.text, "hello world\r");
    transcriber.stop_transcribe();
    // The factory refers to locals of this test, so it must not outlive them.
    set_recogniser_factory(nullptr);
}

// After set-up, the shipped data folder's speech model is Debian's PocketSphinx model.
TEST(SpeechSetUp, TheShippedDataFolderPassesTheStartUpCheck) {
    const std::string shipped = (test::source_dir() / "data").string();
    const std::string previous = get_data_folder();
    set_data_folder(shipped);
    // Packages loaded earlier from another folder must not stand in for the shipped ones.
    _reset_loaded_packages();
    // EXPECT rather than ASSERT, so that a failure still reaches the lines that put the global
    // folder back.
    EXPECT_NO_THROW(load_package()) << "run tools/setup.sh";
    EXPECT_TRUE(find_pocketsphinx_model(speech_model_folder()));
    set_recogniser_factory(nullptr);
    _reset_loaded_packages();
    set_data_folder(previous);
}

}  // namespace
}  // namespace zv
