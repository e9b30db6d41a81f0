#pragma once
// Whether a stretch of speech, said on its own, was a voice command: one rule for every engine and
// every command. The engine decodes (which command fits best, and how well other explanations of
// the same audio fit); each rule below weighs one of its measures against a constant of its own.
// A command the check is unsure of is not run: saying it again costs less than the wrong shortcut.
#include <optional>
#include <string>
#include <vector>

namespace zv {

// What an engine measures of one stretch; each measure costs a decode and is made when asked.
// Measures an engine cannot make are none, and their rules pass: Vosk's free decode of the whole
// stretch, which must be the command's words, stands in for them.
class StretchFit {
public:
    virtual ~StretchFit() = default;
    // The command in use that fits best, "" when none does.
    virtual std::string command() = 0;
    // Per 10 ms frame of the stretch: whether it lies inside the command's words.
    virtual std::vector<char> word_frames() = 0;
    // The sounds (phones) of the command's words.
    virtual std::optional<int> phones() { return std::nullopt; }
    // Per frame of the command's words, in the engine's acoustic score units: how much better the
    // command fits than free phones (negative: worse).
    virtual std::optional<double> phone_margin() { return std::nullopt; }
    // The same against the best of the other commands in use.
    virtual std::optional<double> runner_up_margin() { return std::nullopt; }
    // The same against any string of the language's everyday words.
    virtual std::optional<double> everyday_margin() { return std::nullopt; }
};

// What the check found.
struct CommandVerdict {
    std::string command;  // "" when the stretch was none
    std::string why;      // the command, or the rule that refused it
    double coverage = 0;
    int uncovered = 0;
    double frames_per_phone = 0;
    std::optional<double> phone_margin, runner_up, everyday_margin;
};

namespace command_check {

// The command's words must take in the stretch's speech: a grammar otherwise pins a command on a
// few syllables of a sentence and calls the rest silence. Speech is what the voice detector heard
// over the room (`speech`, per 10 ms frame: the room's noise and a faint talker are not) that is
// also nearly as loud as the command's words (`levels`, dB per frame): a room's echo and the
// breath after the words are fainter; another word of a sentence is not.
// Share of the speech frames inside the words, the longest run of speech left out (frames), and
// how far below the words' loud frames (dB) speech still counts.
constexpr double kMinCoverage = 0.85;
constexpr int kMaxUncovered = 15;
constexpr double kLoudRange = 20;
bool covers_speech(const std::vector<char>& words, const std::vector<char>& speech, const std::vector<double>& levels,
                   CommandVerdict& verdict);

// The level (dB) that the loud frames of a stretch reach: its frames marked in `of`, at their 90th
// percentile. None when no frame is marked.
std::optional<double> loud_level(const std::vector<double>& levels, const std::vector<char>& of);

// A command is the user's voice: the user sits nearest the microphone, so the loudest stretches of
// the last kUserMemory frames (10 ms) are theirs, and a stretch kBelowUser dB or more under them is
// someone across the room, a television or an echo. Before anything was heard, every stretch may
// be the user's.
constexpr int kUserMemory = 3000;
constexpr double kBelowUser = 18;
bool from_the_user(double stretch_level, std::optional<double> user_level, CommandVerdict& verdict);

// The longest a command's sounds may take on average, in 10 ms frames per phone: a command pinned
// on a whole sentence stretches its few sounds far beyond anyone's pace.
constexpr double kMaxFramesPerPhone = 16;
bool not_drawn_out(int word_frames, std::optional<int> phones, CommandVerdict& verdict);

// Per frame of the command's words, how much worse (acoustic units) the command may fit than free
// phones: a short command is held to the same standard per sound as a long one.
constexpr double kPhoneMargin = -55;
bool fits_like_speech(std::optional<double> phone_margin, CommandVerdict& verdict);

// Per frame of the command's words, how much worse the command's best path may score than the
// best through the other commands in use (it can, where the search pruned).
constexpr double kRunnerUpMargin = -4;
bool stands_apart(std::optional<double> runner_up, CommandVerdict& verdict);

// Per frame of the command's words, how much better (acoustic units) the command must fit than
// everyday words strung freely: what turns away short words and replies said alone. Every
// command, of one syllable or more, is held to it. A margin per frame is a mean, and the mean of
// fewer frames is less sure: words shorter than kEverydayFrames (10 ms frames) must stand out as
// far as those of that length do in all, their margin growing as one over the root of their
// frames ("cut" of 0.3 s by 1.26 times, so a reply such as "yeah" is not taken for it).
constexpr double kEverydayMargin = 13;
constexpr int kEverydayFrames = 48;
bool not_everyday_words(std::optional<double> everyday_margin, int word_frames, CommandVerdict& verdict);

// All of the above, cheapest first.
CommandVerdict judge(StretchFit& fit, const std::vector<char>& speech, const std::vector<double>& levels);

}  // namespace command_check
}  // namespace zv
