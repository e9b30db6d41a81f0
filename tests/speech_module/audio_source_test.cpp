// The real microphone through PortAudio on what this machine has: no sound card, and ALSA's file
// device, whose open waits until somebody writes its data.
#include "scripts/speech_module/audio_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scripts/core/errors.h"
#include "scripts/speech_module/ask_qola.h"
#include "tests/speech_module/speech_fakes.h"
#include "tests/support/alsa_microphone.h"
#include "tests/support/data_folder.h"
#include "tests/support/speech_audio.h"

namespace zv {
namespace {

// ALSA reads the user's own configuration from HOME.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& home) {
        if (const char* previous = std::getenv("HOME")) previous_ = previous;
        setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (previous_)
            setenv("HOME", previous_->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> previous_;
};

// ALSA and JACK print pages of their probing while PortAudio looks for devices: none of it shows.
TEST(PortAudioInput, FindsNoDeviceQuietlyWhereThereIsNone) {
    test::TempDataFolder home;
    ScopedHome scoped(home.path());
    auto source = default_input_device();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::optional<int> rate = source->find();
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (rate) GTEST_SKIP() << "this machine has an input device";
    EXPECT_EQ(printed, "");
    EXPECT_THROW(source->open(16000, Ask_QOLA::block_frames(16000), {}, {}), RuntimeError);
}

// A device whose lookup does not return: the start fails once the bound has passed, and once the
// device answers, the next start uses it at its rate.
TEST(PortAudioInput, ADeviceThatBlocksFailsTheStartAndIsUsedOnceItAnswers) {
    test::TempDataFolder home;
    constexpr int kRate = 44100;
    test::AlsaFileMicrophone microphone(home.path(), test::silence(1.0, kRate), kRate, Ask_QOLA::block_frames(kRate),
                                        /*playing=*/false);
    auto log = std::make_shared<test::EngineLog>();
    std::atomic<int> rate{0};
    auto qola = std::make_unique<Ask_QOLA>(
        default_input_device(),
        [&](int samplerate) {
            rate = samplerate;
            return std::make_unique<test::FakeEngine>(log);
        },
        AudioTimes{std::chrono::seconds(2), std::chrono::seconds(3)});
    EXPECT_EQ(rate, Ask_QOLA::kRateWithoutDevice);

    testing::internal::CaptureStderr();
    qola->start();
    EXPECT_TRUE(test::eventually([&] { return !qola->get_is_running(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Speech Module] Spoken phrases are off: the microphone did not answer within 2 s\n");

    microphone.play();
    qola->start();
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(log->mutex);
        return log->blocks >= 2;
    }));
    EXPECT_TRUE(qola->get_is_running());
    EXPECT_EQ(rate, kRate);
    qola.reset();
}

}  // namespace
}  // namespace zv
