// The tests' speech audio is the same on every run, so that a real-audio test that fails once
// fails every time.
#include "tests/support/speech_audio.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(TestSpeechAudio, TheSameSentenceGivesTheSameSamplesEveryTime) {
    // Rates the recognisers and the microphone tests use; the 22050 Hz voice is resampled for all
    // but one of them, which is where sox would dither.
    const struct {
        const char* voice;
        int rate;
    } cases[] = {{"en-us", 16000}, {"en-gb", 44100}, {"en-us+f3", 22050}, {"en-029", 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.voice) + " at " + std::to_string(c.rate));
        const test::Samples first = test::spoken("scroll down", c.rate, c.voice);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first, test::spoken("scroll down", c.rate, c.voice));
    }
    EXPECT_EQ(test::silence(0.5, 16000), test::silence(0.5, 16000));
}

}  // namespace
}  // namespace zv
