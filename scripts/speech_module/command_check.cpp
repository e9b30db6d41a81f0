/*
 * Weighs one decoded stretch of speech against a chain of rules and yields either a command or the
 * reason there is none. judge takes the command and its word frames from the StretchFit, then runs
 * the rules until one refuses; they share one CommandVerdict, which keeps the figures measured up
 * to that point. from_the_user stands outside the chain: the segmenter calls it with loud_level
 * before it asks for a fit.
 */
#include "scripts/speech_module/command_check.h"

#include <algorithm>
#include <cmath>

namespace zv::command_check {

namespace {
// Returns false so that a rule can record its reason and fail in one statement.
bool refuse(CommandVerdict& verdict, const char* why) {
    verdict.why = why;
    return false;
}
}  // namespace

std::optional<double> loud_level(const std::vector<double>& levels, const std::vector<char>& of) {
    std::vector<double> marked;
    for (size_t f = 0; f < of.size() && f < levels.size(); ++f)
        if (of[f]) marked.push_back(levels[f]);
    if (marked.empty()) return std::nullopt;
    // Of 20 marked frames this picks index 18 in ascending order; a single frame gives index 0, so
    // the index stays in range.
    const auto top = marked.begin() + static_cast<long>(marked.size() * 9 / 10);
    std::nth_element(marked.begin(), top, marked.end());
    return *top;
}

bool from_the_user(double stretch_level, std::optional<double> user_level, CommandVerdict& verdict) {
    // The bound itself is refused: with the user at -20 dB, -38 fails and -37 passes.
    if (user_level && stretch_level <= *user_level - kBelowUser) return refuse(verdict, "a voice far below the user's");
    return true;
}

bool covers_speech(const std::vector<char>& words, const std::vector<char>& speech, const std::vector<double>& levels,
                   CommandVerdict& verdict) {
    const std::optional<double> words_level = loud_level(levels, words);
    if (!words_level) return refuse(verdict, "no command fits");
    const double loud = *words_level - kLoudRange;
    int speech_frames = 0, covered = 0, run = 0, longest = 0;
    for (size_t f = 0; f < speech.size(); ++f) {
        // A pause or faint frame ends the run, so separate short leftovers do not add up to one
        // long one.
        if (!speech[f] || f >= levels.size() || levels[f] <= loud) {
            run = 0;
            continue;
        }
        ++speech_frames;
        if (f < words.size() && words[f]) {
            ++covered;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    verdict.coverage = speech_frames ? static_cast<double>(covered) / speech_frames : 0;
    verdict.uncovered = longest;
    // Both limits must hold: 180 of 200 frames covered is 0.9, yet 20 left out in one run still
    // refuses.
    if (speech_frames == 0 || covered < kMinCoverage * speech_frames || longest > kMaxUncovered)
        return refuse(verdict, "the command leaves speech out");
    return true;
}

bool not_drawn_out(int word_frames, std::optional<int> phones, CommandVerdict& verdict) {
    if (!phones) return true;
    verdict.frames_per_phone = static_cast<double>(word_frames) / std::max(1, *phones);
    if (verdict.frames_per_phone > kMaxFramesPerPhone) return refuse(verdict, "the command is drawn out over more than its sounds");
    return true;
}

bool fits_like_speech(std::optional<double> phone_margin, CommandVerdict& verdict) {
    verdict.phone_margin = phone_margin;
    if (phone_margin && *phone_margin < kPhoneMargin) return refuse(verdict, "free phones fit far better");
    return true;
}

bool stands_apart(std::optional<double> runner_up, CommandVerdict& verdict) {
    verdict.runner_up = runner_up;
    if (runner_up && *runner_up < kRunnerUpMargin) return refuse(verdict, "another command fits better");
    return true;
}

bool not_everyday_words(std::optional<double> everyday_margin, int word_frames, CommandVerdict& verdict) {
    verdict.everyday_margin = everyday_margin;
    // 12 word frames need 13 * sqrt(48 / 12) = 26; from 48 frames on the floor of 1.0 keeps it at
    // 13.
    const double needed = kEverydayMargin * std::sqrt(std::max(1.0, static_cast<double>(kEverydayFrames) / std::max(1, word_frames)));
    if (everyday_margin && *everyday_margin < needed) return refuse(verdict, "everyday words fit about as well");
    return true;
}

CommandVerdict judge(StretchFit& fit, const std::vector<char>& speech, const std::vector<double>& levels) {
    CommandVerdict verdict;
    const std::string command = fit.command();
    if (command.empty()) {
        verdict.why = "no command fits";
        return verdict;
    }
    const std::vector<char> words = fit.word_frames();
    const int word_frames = static_cast<int>(std::count(words.begin(), words.end(), 1));
    if (word_frames == 0) {
        verdict.why = "no command fits";
        return verdict;
    }
    // Short-circuiting matters: each margin is a decode, made only once the rules before it have
    // passed.
    if (!covers_speech(words, speech, levels, verdict) || !not_drawn_out(word_frames, fit.phones(), verdict) ||
        !fits_like_speech(fit.phone_margin(), verdict) || !stands_apart(fit.runner_up_margin(), verdict) ||
        !not_everyday_words(fit.everyday_margin(), word_frames, verdict))
        return verdict;
    // Set only here, so a refused stretch leaves the command empty, which callers test.
    verdict.command = command;
    verdict.why = command;
    return verdict;
}

}  // namespace zv::command_check
