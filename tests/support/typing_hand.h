#pragma once
// A person typing on the in-air keyboard, for the whole program: the shipped data in the keyboard
// mode, the real hand module (its detector replaced by hands made to order, synthetic_hands.h),
// events, in-air keyboard and recording backend, frame by frame on a stepped clock. The right
// hand's index fingertip moves from key to key, rests, and the index closes onto the thumb, which
// swings the fingertip down about a key row before the pinch shows; the pinch opens again as the
// hand moves on. Every landmark trembles by up to `jitter_px` pixels of the 640 x 480 frame.
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

// How someone types. Times in seconds.
struct TypingStyle {
    double pace = 2.5;     // letters a second
    double rest = 0.0;     // resting on a key before the fingers begin to close
    double close = 0.1;    // the index closing onto the thumb
    double hold = 0.07;    // thumb and index together
    double open = 0.1;     // opening again, as the hand sets off for the next key
    double palm = 0.2;     // palm height, a fraction of the frame
    double bend = 0.0;     // each move bulges sideways by up to this fraction of its length
    double aim_px = 6;     // the fingertip rests anywhere up to this far from a key's centre
    // When set, the fingertip rests this far from every key's centre (x right, y down), in place
    // of a random aim.
    std::optional<std::pair<double, double>> aim_offset{};
    // While resting and closing, the fingertip drifts this far in a random direction, staying
    // within `aim_px` of the centre.
    double drift_px = 0;
    // Between two taps of one key (a double letter) the hand stays and the fingers open only to
    // this pinch measure (open fingers: 0.3).
    double reopen = 0.3;
    double jitter_px = 1;  // landmark tremble
    // Per letter, the closing and holding times vary by up to this fraction either way.
    double vary = 0.0;
    double fps = 30;
};

// Where the camera loses the hand, and where the frame loop stalls.
struct TypingLosses {
    double during_move = 0;  // this long in every move between keys (0: none)
    int per_letter = 0;      // up to this many frames in a row at a random moment of every letter
    // In every letter the fingertip rests this much longer on its key, and the frame loop (a busy
    // machine) processes no frame for this long, ending anywhere from 0.1 s before the fingers
    // begin to close to halfway through their closing.
    double stall = 0;
};

// The keyboard mode with everything it needs, kept for several runs.
class TypingBench {
public:
    TypingBench();
    ~TypingBench();
    TypingBench(const TypingBench&) = delete;
    TypingBench& operator=(const TypingBench&) = delete;

    // What the keyboard typed for `word`: letters, and "<" for a key with an action.
    std::string type(const std::string& word, const TypingStyle& style, const TypingLosses& losses, unsigned seed);
    // A pinch of the index over the key of `letter` that lasts `pinched` seconds (the measure
    // below the pinch threshold for that long, wherever the frames fall: `phase` of a frame).
    std::string tap(char letter, double pinched, double phase);

    // Frame by frame at 30 a second: the open fingertip over a key's centre and the pinch measure,
    // or the hand out of sight. What was typed; `typed_by_frame` gets how many keys had been typed
    // after each frame.
    struct Step {
        char key = 0;
        double pinch = 0.3;
        bool seen = true;
    };
    std::string frames(const std::vector<Step>& steps, std::vector<int>* typed_by_frame = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::test
