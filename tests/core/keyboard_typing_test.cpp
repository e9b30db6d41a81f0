// Typing on the in-air keyboard as a person does, through the whole program: the shipped keyboard
// mode, the real hand module, events and keyboard on a stepped clock at 30 frames a second
// (tests/support/typing_hand.h). The fingertip crosses other keys between letters, swings onto the
// next row as the fingers close, trembles by a pixel, and the camera loses the hand now and then.
// The benchmark bench_keyboard_typing runs the same with more words and seeds and prints the
// figures per pace; these rows are its held-out kind of path with seeds of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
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

    // Every word typed `seeds` times, with seeds from `first_seed` and palms of 0.18 and 0.22:
    // whether at least `percent` of them came out right, with what the wrong ones typed.
    static ::testing::AssertionResult words_right(const std::vector<std::string>& words, TypingStyle style,
                                                  const TypingLosses& losses, unsigned first_seed, unsigned seeds,
                                                  int percent) {
        int right = 0, runs = 0;
        std::string wrong;
        for (size_t w = 0; w < words.size(); ++w) {
            for (unsigned seed = 0; seed < seeds; ++seed) {
                style.palm = seed % 2 ? 0.22 : 0.18;
                const std::string typed =
                    bench_->type(words[w], style, losses, first_seed + static_cast<unsigned>(w * 10) + seed);
                ++runs;
                if (typed == words[w])
                    ++right;
                else
                    wrong += " \"" + typed + "\"";
            }
        }
        if (right * 100 >= runs * percent) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << right << " of " << runs << " right;" << wrong;
    }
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
        const TypingStyle style{.pace = row.pace, .rest = row.rest, .bend = 0.35, .aim_px = 10, .vary = 0.3};
        EXPECT_TRUE(words_right(words, style, row.losses, 9000, 5, 95)) << row.what;
    }
}

// The key is where the fingertip was before the closing swung it: wherever on the key it rests,
// trembling, drifting, typing fast, losing frames, closing slowly, tapping a letter twice with the
// fingers opened only part way, or after the frame loop stalled.
TEST_F(KeyboardTyping, TheKeyIsWhereTheCloseBegan) {
    const std::vector<std::string> words = {"hello", "quiz", "bridge", "coffee", "vivid"};
    struct Row {
        const char* what;
        TypingStyle style;
        TypingLosses losses{};
    };
    const Row rows[] = {
        {"4 letters a second, 3-4 px tremble",
         {.pace = 4, .close = 0.08, .hold = 0.06, .aim_px = 10, .jitter_px = 3.5, .vary = 0.2}},
        {"2 letters a second, resting within 20 px of the centre", {.pace = 2, .rest = 0.15, .aim_px = 20}},
        {"2 letters a second, drifting within 20 px of the centre",
         {.pace = 2, .rest = 0.15, .aim_px = 20, .drift_px = 8}},
        {"3.5 letters a second, a frame lost in every letter", {.pace = 3.5, .aim_px = 10}, {0, 1}},
        {"closing in 0.4 s", {.pace = 1.2, .close = 0.4, .aim_px = 10}},
        {"double letters with the fingers opened again to 0.14", {.pace = 2.5, .aim_px = 10, .reopen = 0.14}},
        {"a stall of 0.3 s before every tap", {.pace = 2, .aim_px = 10}, {.stall = 0.3}},
        {"a stall of 1 s before every tap", {.pace = 2, .aim_px = 10}, {.stall = 1.0}},
    };
    for (const Row& row : rows) {
        TypingStyle style = row.style;
        style.bend = 0.35;
        EXPECT_TRUE(words_right(words, style, row.losses, 9500, 6, 97)) << row.what;
    }
}

// A fingertip resting 22 px from a key's centre, in any direction, is well inside the 50 px key:
// however quickly the fingers close, the key is typed and not the one the swing goes onto.
TEST_F(KeyboardTyping, AFingertipAnywhereOnTheKeyTypesIt) {
    for (int closing = 3; closing <= 6; ++closing) {
        for (int direction = 0; direction < 8; ++direction) {
            const double angle = direction * M_PI / 4;
            TypingStyle style{.pace = 1.5, .rest = 0.2, .close = closing / 30.0,
                              .aim_offset = std::make_pair(22 * std::cos(angle), 22 * std::sin(angle))};
            for (const std::string word : {"jump", "wet"}) {
                SCOPED_TRACE(word + ", closing over " + std::to_string(closing) + " frames, 22 px at " +
                             std::to_string(direction * 45) + " degrees");
                EXPECT_EQ(bench_->type(word, style, {}, 9700 + static_cast<unsigned>(closing * 10 + direction)), word);
            }
        }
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

// The camera loses the hand for 1 to 12 frames (the hand tracker holds it 0.2 s, 6 frames, then
// lets it go): a held hand types nothing and repeats no key, and a pinch made after the loss types
// the key it was made on.
TEST_F(KeyboardTyping, LosingTheHandTypesNothingOfItsOwn) {
    using Step = test::TypingBench::Step;
    auto steps = [](std::vector<Step>& out, int n, Step step) { out.insert(out.end(), static_cast<size_t>(n), step); };
    auto pinch_on = [&](std::vector<Step>& out, char key) {
        for (double p : {0.2, 0.1}) out.push_back({key, p});
        steps(out, 3, {key, 0.03});
        for (double p : {0.15, 0.3}) out.push_back({key, p});
    };
    for (int lost = 1; lost <= 12; ++lost) {
        SCOPED_TRACE(std::to_string(lost) + " frames lost");
        // Resting on a, lost while moving to d, seen open on d, pinching there.
        std::vector<Step> moved;
        steps(moved, 10, {'a'});
        steps(moved, lost, {'a', 0.3, false});
        steps(moved, 3, {'d'});
        pinch_on(moved, 'd');
        steps(moved, 10, {'d'});
        EXPECT_EQ(bench_->frames(moved), "d");

        // Lost in the middle of a pinch on a: one key; a pinch seen again closed after the hand
        // was let go (more than 6 frames) tells nothing of where it was aimed, and types nothing.
        std::vector<Step> held;
        steps(held, 10, {'a'});
        for (double p : {0.2, 0.1}) held.push_back({'a', p});
        steps(held, 3, {'a', 0.03});
        steps(held, lost, {'a', 0.03, false});
        steps(held, 3, {'a', 0.03});
        for (double p : {0.15, 0.3}) held.push_back({'a', p});
        steps(held, 10, {'a'});
        EXPECT_EQ(bench_->frames(held), "a");

        // A key held down repeats while the hand is seen, never once it has left.
        std::vector<Step> leaving;
        steps(leaving, 10, {'g'});
        for (double p : {0.2, 0.1}) leaving.push_back({'g', p});
        steps(leaving, 40, {'g', 0.03});
        steps(leaving, lost, {'g', 0.03, false});
        std::vector<int> typed;
        const std::string all = bench_->frames(leaving, &typed);
        EXPECT_GT(all.size(), 5u) << "the held key repeats";
        ASSERT_EQ(typed.size(), leaving.size());
        EXPECT_EQ(typed.back(), typed[leaving.size() - static_cast<size_t>(lost) - 1]) << "repeated while unseen";
    }
}

}  // namespace
}  // namespace zv
