// The real microphone through PortAudio on what this machine has: no sound card.
#include "scripts/speech_module/audio_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scripts/core/errors.h"
#include "scripts/speech_module/ask_qola.h"
#include "tests/support/data_folder.h"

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
    EXPECT_THROW(source->open(16000, Ask_QOLA::kBlockFrames, {}, {}), RuntimeError);
}

}  // namespace
}  // namespace zv
