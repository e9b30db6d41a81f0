// Words typed right on the in-air keyboard by the whole program in the keyboard mode (the real
// hand module fed made-to-order hands, events, keyboard and recording backend, on a stepped clock
// at 30 frames a second; tests/support/typing_hand.h says how the hand types).
//
// Three sets of typing paths, the same rows for all:
// - tuning: "hello", "letter", "success", "aabb", "jump", "quiz", "bridge", "pocket", "minimum",
//   "fuzzy", "keyboard", "vivid", seeds from 1, 4 runs a word;
// - held out: "coffee", "yellow", "puzzle", "kitten", "window", "quick", "brown", "zebra", seeds
//   from 7001, 8 runs a word;
// - fresh held out, chosen later than the first and never looked at before the figures were
//   taken: "mirror", "dinner", "apple", "glass", "forest", "jungle", "planet", "wax", seeds from
//   30001, 8 runs a word.
// Unless a row says otherwise: moves that bulge sideways by up to 0.35 of their length (over
// other keys), the fingertip resting anywhere within 10 px of a key's centre, closing in 0.1 s
// and holding 0.07 s, both varied by up to 30 % per letter, palms of 0.18 and 0.22 of the frame,
// 1 px of landmark tremble. Each row prints the words right of the tuning set, then of the two
// held-out sets with their percentages, and what a few wrong ones typed. ZV_TUNING_ONLY=1 runs the
// tuning set alone, for deciding anything.
//
// Run: taskset -c 2 build/bench/bench_keyboard_typing [--benchmark_filter=<part>] (about a
// minute); the parts: BM_PersonsPace (paces, rests and losses), BM_KeyWhereTheCloseBegan (the
// fingertip anywhere on a key, tremble, drift, double letters, slow closers, stalls),
// BM_AnywhereOnTheKey (a fingertip resting 20 or 22 px from the centre in 8 directions, closing
// over 3 to 6 frames), BM_ClosingTime (the look-back's bound) and BM_QuickTaps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    unsigned first_seed;
    int seeds;  // runs per word and row
};

const Set kTuning{"tuning",
                  {"hello", "letter", "success", "aabb", "jump", "quiz", "bridge", "pocket", "minimum", "fuzzy",
                   "keyboard", "vivid"},
                  1,
                  4};
const Set kHeldOut{"held out", {"coffee", "yellow", "puzzle", "kitten", "window", "quick", "brown", "zebra"}, 7001, 8};
const Set kFresh{"fresh", {"mirror", "dinner", "apple", "glass", "forest", "jungle", "planet", "wax"}, 30001, 8};

const TypingStyle kBase{.bend = 0.35, .aim_px = 10, .vary = 0.3};

struct Row {
    std::string what;
    TypingStyle style;
    TypingLosses losses;
    double jitter_to = 0;  // above the style's: the tremble is drawn per run up to this
};

struct Count {
    int right = 0, runs = 0, letters_right = 0, letters = 0;
    std::string wrong;
    void add(const Count& o) {
        right += o.right;
        runs += o.runs;
        letters_right += o.letters_right;
        letters += o.letters;
    }
    double percent() const { return runs ? 100.0 * right / runs : 0; }
};

// Letters typed right: the word's length less the edits that turn the typed text into it.
int letters_right(const std::string& word, const std::string& typed) {
    std::vector<int> row(typed.size() + 1);
    for (size_t j = 0; j <= typed.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= word.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= typed.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == typed[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return std::max(0, static_cast<int>(word.size()) - row[typed.size()]);
}

Count run_row(zv::test::TypingBench& bench, const Set& set, const Row& row, int seeds = 0) {
    Count c;
    if (seeds == 0) seeds = set.seeds;
    for (size_t w = 0; w < set.words.size(); ++w) {
        for (int s = 0; s < seeds; ++s) {
            TypingStyle style = row.style;
            style.palm = s % 2 ? 0.22 : 0.18;
            const unsigned seed = set.first_seed + static_cast<unsigned>(w * 100 + s);
            if (row.jitter_to > style.jitter_px)
                style.jitter_px += (row.jitter_to - style.jitter_px) * static_cast<double>(seed % 11) / 10.0;
            const std::string& word = set.words[w];
            const std::string typed = bench.type(word, style, row.losses, seed);
            ++c.runs;
            c.letters += static_cast<int>(word.size());
            c.letters_right += letters_right(word, typed);
            if (typed == word)
                ++c.right;
            else if (c.wrong.size() < 60)
                c.wrong += " " + word + ":\"" + typed + "\"";
        }
    }
    return c;
}

bool tuning_only() {
    const char* only = std::getenv("ZV_TUNING_ONLY");
    return only && std::string(only) == "1";
}

void print_row(zv::test::TypingBench& bench, const Row& row) {
    const Count tuning = run_row(bench, kTuning, row);
    std::printf("  %-56s %3d/%-3d", row.what.c_str(), tuning.right, tuning.runs);
    std::string wrong = " |" + tuning.wrong;
    if (!tuning_only()) {
        for (const Set* set : {&kHeldOut, &kFresh}) {
            const Count held = run_row(bench, *set, row);
            std::printf(" %3d/%-3d %5.1f %%", held.right, held.runs, held.percent());
            wrong += " |" + held.wrong;
        }
    }
    std::printf(" %s\n", wrong.c_str());
    std::fflush(stdout);
}

void header(const char* what) {
    std::printf("\n%s; pinch_closing_time %s; words right (tuning, held out, fresh held out), wrong ones typed\n", what,
                zv::Config().get_data("events/keyboard/pinch_closing_time").repr().c_str());
}

std::vector<Row> pace_rows() {
    std::vector<Row> out;
    for (double pace : {2.0, 2.5, 3.0, 3.5})
        for (double rest : {0.0, 0.1, 0.2})
            if (1 / pace - rest - 0.221 >= 0.05) {
                TypingStyle style = kBase;
                style.pace = pace;
                style.rest = rest;
                char what[64];
                std::snprintf(what, sizeof what, "pace %.1f, rest %.1f", pace, rest);
                out.push_back({what, style, {}});
            }
    TypingStyle two = kBase;
    two.pace = 2.0;
    for (double loss : {0.1, 0.15, 0.2}) {
        char what[64];
        std::snprintf(what, sizeof what, "pace 2.0, lost %.2f s in each move", loss);
        out.push_back({what, two, {loss, 0}});
    }
    out.push_back({"pace 2.0, 1-2 frames lost per letter", two, {0, 2}});
    TypingStyle three = kBase;
    three.pace = 3.0;
    out.push_back({"pace 3.0, 1-2 frames lost per letter", three, {0, 2}});
    return out;
}

std::vector<Row> issue_rows() {
    std::vector<Row> out;
    auto style = [](auto&& change) {
        TypingStyle s = kBase;
        change(s);
        return s;
    };
    out.push_back({"pace 4, closing 0.08 s, holding 0.06 s, 3-4 px tremble", style([](TypingStyle& s) {
                       s.pace = 4;
                       s.close = 0.08;
                       s.hold = 0.06;
                       s.vary = 0.2;
                       s.jitter_px = 3;
                   }),
                   {}, 4});
    out.push_back({"pace 2, resting 0.15 s within 20 px of the centre", style([](TypingStyle& s) {
                       s.pace = 2;
                       s.rest = 0.15;
                       s.aim_px = 20;
                   }),
                   {}});
    out.push_back({"pace 2, the same, drifting 8 px while resting and closing", style([](TypingStyle& s) {
                       s.pace = 2;
                       s.rest = 0.15;
                       s.aim_px = 20;
                       s.drift_px = 8;
                   }),
                   {}});
    out.push_back({"pace 2, no rest, within 20 px of the centre", style([](TypingStyle& s) {
                       s.pace = 2;
                       s.aim_px = 20;
                   }),
                   {}});
    out.push_back({"pace 3.5, one frame lost per letter", style([](TypingStyle& s) { s.pace = 3.5; }), {0, 1}});
    for (double pace : {1.2, 1.5})
        out.push_back({"slow closer: closing in 0.4 s, pace " + std::string(pace == 1.2 ? "1.2" : "1.5"),
                       style([&](TypingStyle& s) {
                           s.pace = pace;
                           s.close = 0.4;
                           s.vary = 0.1;
                       }),
                       {}});
    for (double reopen : {0.14, 0.17, 0.2})
        out.push_back({"double letters re-opened to " + std::to_string(reopen).substr(0, 4) + ", pace 2.5",
                       style([&](TypingStyle& s) {
                           s.pace = 2.5;
                           s.reopen = reopen;
                       }),
                       {}});
    for (double stall : {0.3, 0.5, 1.0}) {
        TypingLosses losses;
        losses.stall = stall;
        out.push_back({"a stall of " + std::to_string(stall).substr(0, 3) + " s before every tap, pace 2",
                       style([](TypingStyle& s) { s.pace = 2; }), losses});
    }
    return out;
}

void print_rows(benchmark::State& state, const char* what, const std::vector<Row>& rows) {
    for (auto _ : state) {
        zv::test::TypingBench bench;
        header(what);
        for (const Row& row : rows) print_row(bench, row);
    }
}

void BM_PersonsPace(benchmark::State& state) { print_rows(state, "Paces, rests and losses", pace_rows()); }
BENCHMARK(BM_PersonsPace)->Iterations(1)->Unit(benchmark::kSecond);

void BM_KeyWhereTheCloseBegan(benchmark::State& state) {
    print_rows(state, "The key where the close began", issue_rows());
}
BENCHMARK(BM_KeyWhereTheCloseBegan)->Iterations(1)->Unit(benchmark::kSecond);

// Every letter of every word with the fingertip resting at one offset from its key's centre.
void BM_AnywhereOnTheKey(benchmark::State& state) {
    for (auto _ : state) {
        zv::test::TypingBench bench;
        std::printf("\nThe fingertip resting 0.2 s at 20 or 22 px from every key's centre, pace 1.5: letters typed "
                    "right (tuning, held out, fresh held out), and words right; directions clockwise from right, y "
                    "down\n");
        for (double radius : {20.0, 22.0}) {
            for (int frames = 3; frames <= 6; ++frames) {
                Count all[3];
                std::string by_direction;
                for (int d = 0; d < 8; ++d) {
                    const double angle = d * M_PI / 4;
                    Row row{"", kBase, {}};
                    row.style.pace = 1.5;
                    row.style.rest = 0.2;
                    row.style.close = frames / 30.0;
                    row.style.vary = 0;
                    row.style.aim_offset = std::make_pair(radius * std::cos(angle), radius * std::sin(angle));
                    const Count tuning = run_row(bench, kTuning, row, 2);
                    const Count held = tuning_only() ? Count{} : run_row(bench, kHeldOut, row, 4);
                    const Count fresh = tuning_only() ? Count{} : run_row(bench, kFresh, row, 4);
                    all[0].add(tuning);
                    all[1].add(held);
                    all[2].add(fresh);
                    Count both = held;
                    both.add(fresh);
                    const Count& shown = tuning_only() ? tuning : both;
                    by_direction += " " + std::to_string(shown.letters_right * 100 / std::max(1, shown.letters));
                }
                std::printf("  %2.0f px, closing over %d frames: letters %4d/%-4d %4d/%-4d %4d/%-4d, words %3d/%-3d "
                            "%3d/%-3d %3d/%-3d; held-out letters %% by direction:%s\n",
                            radius, frames, all[0].letters_right, all[0].letters, all[1].letters_right, all[1].letters,
                            all[2].letters_right, all[2].letters, all[0].right, all[0].runs, all[1].right, all[1].runs,
                            all[2].right, all[2].runs, by_direction.c_str());
                std::fflush(stdout);
            }
        }
    }
}
BENCHMARK(BM_AnywhereOnTheKey)->Iterations(1)->Unit(benchmark::kSecond);

// The look-back's bound for slow closers: raising it must cost fast typists nothing.
void BM_ClosingTime(benchmark::State& state) {
    for (auto _ : state) {
        zv::test::TypingBench bench;
        const zv::Value shipped = zv::Config().get_data("events/keyboard/pinch_closing_time");
        std::printf("\nThe look-back's bound: words right of every row above (2 runs a word), and of slow closers\n");
        for (double closing : {0.25, 0.4, 0.5, 0.6, 0.8}) {
            zv::Config().get_editor().update("events/keyboard/pinch_closing_time", closing);
            std::printf("  pinch_closing_time %.2f:", closing);
            for (const Set* set : {&kTuning, &kHeldOut, &kFresh}) {
                if (set != &kTuning && tuning_only()) continue;
                Count rows, slow;
                for (const auto& group : {pace_rows(), issue_rows()})
                    for (const Row& row : group) rows.add(run_row(bench, *set, row, 2));
                for (double close : {0.3, 0.4, 0.5}) {
                    Row row{"", kBase, {}};
                    row.style.close = close;
                    row.style.vary = 0;
                    row.style.pace = 1.2;
                    slow.add(run_row(bench, *set, row, 2));
                }
                std::printf("  %s: every row %d/%d, closing in 0.3-0.5 s %d/%d;", set->name, rows.right, rows.runs,
                            slow.right, slow.runs);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        zv::Config().get_editor().update("events/keyboard/pinch_closing_time", shipped);
    }
}
BENCHMARK(BM_ClosingTime)->Iterations(1)->Unit(benchmark::kSecond);

// Quick taps: the measure below the pinch threshold this long, frames falling anywhere.
void BM_QuickTaps(benchmark::State& state) {
    for (auto _ : state) {
        zv::test::TypingBench bench;
        std::printf("\nTaps typed (of 10 phases):");
        for (double pinched : {0.02, 0.035, 0.05, 0.07, 0.1}) {
            int typed = 0;
            for (int p = 0; p < 10; ++p) typed += bench.tap('g', pinched, p / 10.0) == "g";
            std::printf("  %.3f s: %d", pinched, typed);
        }
        std::printf("\n");
    }
}
BENCHMARK(BM_QuickTaps)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
