// Words typed right on the in-air keyboard, per pace, by the whole program in the keyboard mode
// (the real hand module fed made-to-order hands, events, keyboard and recording backend, on a
// stepped clock at 30 frames a second; tests/support/typing_hand.h says how the hand types).
//
// Two sets of typing paths, chosen before anything was tuned:
// - tuning: "hello", "letter", "success", "aabb"; straight moves between keys, the fingertip
//   resting within 6 px of a key's centre, closing in 0.1 s and held 0.07 s, a palm of 0.2;
// - held out (the figures to judge by; nothing was decided on them): "jump", "quiz", "bridge",
//   "pocket", "minimum", "fuzzy", "keyboard", "vivid"; moves that bulge sideways by up to 0.35 of
//   their length (over other keys), resting within 10 px of the centre, closing and holding times
//   varied by up to 30 % per letter, palms of 0.18 and 0.22.
// Both with 1 px of landmark tremble, 8 runs (seeds) per word and row. Prints one line per row:
// words right of the tuning set, then of the held-out set, and what the wrong ones typed.
// Run: build/bench/bench_keyboard_typing (about a minute), or with --benchmark_filter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scripts/tools/config.h"
#include "tests/support/typing_hand.h"

namespace {

using zv::test::TypingLosses;
using zv::test::TypingStyle;

struct Set {
    const char* name;
    std::vector<std::string> words;
    TypingStyle style;  // pace, rest and losses come from the row
    std::vector<double> palms;
    unsigned first_seed;
};

const Set kTuning{"tuning", {"hello", "letter", "success", "aabb"}, TypingStyle{}, {0.2}, 1};
const Set kHeldOut{"held out",
                   {"jump", "quiz", "bridge", "pocket", "minimum", "fuzzy", "keyboard", "vivid"},
                   TypingStyle{.bend = 0.35, .aim_px = 10, .vary = 0.3},
                   {0.18, 0.22},
                   101};

struct Row {
    std::string what;
    double pace, rest;
    TypingLosses losses;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (double pace : {2.0, 2.5, 3.0, 3.5})
        for (double rest : {0.0, 0.1, 0.2})
            if (1 / pace - rest - 0.17 >= 0.09)
                out.push_back({"pace " + std::to_string(pace).substr(0, 3) + ", rest " + std::to_string(rest).substr(0, 3),
                               pace, rest, {}});
    for (double loss : {0.1, 0.15, 0.2})
        out.push_back({"pace 2.0, lost " + std::to_string(loss).substr(0, 4) + " s in each move", 2.0, 0.0, {loss, 0}});
    out.push_back({"pace 2.0, 1-2 frames lost per letter", 2.0, 0.0, {0, 2}});
    out.push_back({"pace 3.0, 1-2 frames lost per letter", 3.0, 0.0, {0, 2}});
    return out;
}

// Words right of `runs` for one set and row; the first few wrong ones into `wrong`.
int words_right(zv::test::TypingBench& bench, const Set& set, const Row& row, int seeds, int& runs,
                std::string& wrong) {
    int right = 0;
    runs = 0;
    for (size_t w = 0; w < set.words.size(); ++w) {
        for (int s = 0; s < seeds; ++s) {
            TypingStyle style = set.style;
            style.pace = row.pace;
            style.rest = row.rest;
            style.palm = set.palms[static_cast<size_t>(s) % set.palms.size()];
            const std::string& word = set.words[w];
            const std::string typed =
                bench.type(word, style, row.losses, set.first_seed + static_cast<unsigned>(w * 100 + s));
            ++runs;
            if (typed == word)
                ++right;
            else if (wrong.size() < 60)
                wrong += " \"" + typed + "\"";
        }
    }
    return right;
}

void BM_KeyboardTyping(benchmark::State& state) {
    for (auto _ : state) {
        zv::test::TypingBench bench;
        std::printf("\npinch_closing_time %s; words right (tuning, held out), wrong ones typed\n",
                    zv::Config().get_data("events/keyboard/pinch_closing_time").repr().c_str());
        for (const Row& row : rows()) {
            int tuning_runs = 0, held_runs = 0;
            std::string tuning_wrong, held_wrong;
            const int tuning = words_right(bench, kTuning, row, 8, tuning_runs, tuning_wrong);
            const int held = words_right(bench, kHeldOut, row, 8, held_runs, held_wrong);
            std::printf("  %-42s %3d/%-3d %3d/%-3d %5.1f %%  |%s |%s\n", row.what.c_str(), tuning, tuning_runs, held,
                        held_runs, 100.0 * held / held_runs, tuning_wrong.c_str(), held_wrong.c_str());
        }
        // The look-back's bound for slow closers: raising it must cost fast typists nothing.
        const zv::Value shipped = zv::Config().get_data("events/keyboard/pinch_closing_time");
        for (double closing : {0.15, 0.25, 0.4, 0.6}) {
            zv::Config().get_editor().update("events/keyboard/pinch_closing_time", closing);
            std::printf("  pinch_closing_time %.2f:", closing);
            for (const Set* set : {&kTuning, &kHeldOut}) {
                int right = 0, runs = 0, slow_right = 0, slow_runs = 0;
                for (const Row& row : rows()) {
                    int n = 0;
                    std::string wrong;
                    right += words_right(bench, *set, row, 4, n, wrong);
                    runs += n;
                }
                // Fingers that take 0.3 s to close.
                Set slow = *set;
                slow.style.close = 0.3;
                slow.style.vary = 0;
                for (double pace : {1.2, 1.5}) {
                    int n = 0;
                    std::string wrong;
                    slow_right += words_right(bench, slow, Row{"", pace, 0.0, {}}, 4, n, wrong);
                    slow_runs += n;
                }
                std::printf("  %s: every row above %d/%d, closing in 0.3 s %d/%d;", set->name, right, runs,
                            slow_right, slow_runs);
            }
            std::printf("\n");
        }
        zv::Config().get_editor().update("events/keyboard/pinch_closing_time", shipped);
        // Quick taps: the measure below the pinch threshold this long, frames falling anywhere.
        std::printf("  taps typed (of 10 phases):");
        for (double pinched : {0.02, 0.035, 0.05, 0.07, 0.1}) {
            int typed = 0;
            for (int p = 0; p < 10; ++p) typed += bench.tap('g', pinched, p / 10.0) == "g";
            std::printf("  %.3f s: %d", pinched, typed);
        }
        std::printf("\n");
    }
}
BENCHMARK(BM_KeyboardTyping)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
