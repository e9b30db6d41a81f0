// Typing on the in-air keyboard as a person does, through the whole program: the shipped keyboard
// mode, the real hand module, events and keyboard on a stepped clock at 30 frames a second
// (tests/support/typing_hand.h). The fingertip crosses other keys between letters, swings onto the
// next row as the fingers close, trembles by a pixel, and the camera loses the hand now and then.
// The benchmark bench_keyboard_typing runs the same with more words and seeds and prints the
// figures per pace; these rows are its held-out kind of path with seeds of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/typing_hand.h"

namespace zv {
namespace {

using test::TypingLosses;
using test::TypingStyle;

class KeyboardTyping : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bench_ = std::make_unique<test::TypingBench>(); }
    static void TearDownTestSuite() { bench_.reset(); }
    static inline std::unique_ptr<test::TypingBench> bench_;
};

TEST_F(KeyboardTyping, WordsComeOutRightAtAPersonsPace) {
    const std::vector<std::string> words = {"jump", "bridge", "quiz", "keyboard"};
    struct Row {
        const char* what;
        double pace, rest;
        TypingLosses losses;
    };
    const Row rows[] = {
        {"2 letters a second, resting 0.2 s", 2.0, 0.2, {}},
        {"2.5 letters a second, no rest", 2.5, 0.0, {}},
        {"3 letters a second, no rest", 3.0, 0.0, {}},
        {"3.5 letters a second, no rest", 3.5, 0.0, {}},
        {"2 letters a second, the hand lost 0.1 s in each move", 2.0, 0.0, {0.1, 0}},
        {"2 letters a second, the hand lost 0.2 s in each move", 2.0, 0.0, {0.2, 0}},
        {"2 letters a second, 1-2 frames lost per letter", 2.0, 0.0, {0, 2}},
    };
    // At least 95 % of the words of each row right.
    for (const Row& row : rows) {
        int right = 0, runs = 0;
        std::string wrong;
        for (size_t w = 0; w < words.size(); ++w) {
            for (unsigned seed = 0; seed < 5; ++seed) {
                TypingStyle style{.pace = row.pace, .rest = row.rest, .palm = seed % 2 ? 0.22 : 0.18, .bend = 0.35,
                                  .aim_px = 10, .vary = 0.3};
                const std::string typed =
                    bench_->type(words[w], style, row.losses, 9000 + static_cast<unsigned>(w * 10 + seed));
                ++runs;
                if (typed == words[w])
                    ++right;
                else
                    wrong += " \"" + typed + "\"";
            }
        }
        EXPECT_GE(right * 100, runs * 95) << row.what << ": " << right << " of " << runs << " right;" << wrong;
    }
}

// However the frames fall on a quick tap, it types its key once.
TEST_F(KeyboardTyping, AQuickTapTypes) {
    for (const double pinched : {0.05, 0.1}) {
        for (int phase = 0; phase < 6; ++phase) {
            SCOPED_TRACE("pinched " + std::to_string(pinched) + " s, frames " + std::to_string(phase) + "/6 in");
            EXPECT_EQ(bench_->tap('g', pinched, phase / 6.0), "g");
        }
    }
}

}  // namespace
}  // namespace zv
