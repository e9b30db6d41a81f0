/*
 * Builds face scripts as vectors of frames joined with operator+, from random talk and laughter to
 * fixed gestures. Durations in seconds become frames at 30 a second. The seeded generators add
 * whole syllables, phrases or beats until the length is reached, so a script can run somewhat past
 * the time asked for.
 */
#include "tests/support/face_script.h"

#include <cmath>
#include <random>

namespace zv::test {

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Script still(int frames, int dx) { return Script(static_cast<size_t>(frames), Frame{true, 0, 0, dx}); }

Script unseen(int frames) { return Script(static_cast<size_t>(frames), Frame{false}); }

Script talk(double seconds, double widest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(3, 8), pause(0, 3);
    std::uniform_real_distribution<double> peak(0.4 * widest, widest);
    Script out;
    while (out.size() < seconds * 30) {
        const int n = length(random);
        const double top = peak(random);
        // Dividing by n + 1 leaves out the closed ends of the half sine wave: 3 frames open to
        // 0.71, 1 and 0.71 of the peak.
        for (int k = 1; k <= n; ++k) out.push_back({true, top * std::sin(M_PI * k / (n + 1))});
        // One syllable in four on average is followed by 2 to 5 closed frames.
        if (pause(random) == 0) out = out + still(pause(random) + 2);
    }
    return out;
}

Script phrases(double seconds, double widest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phrase(1, 2), pause(0.3, 0.8);
    Script out;
    for (unsigned n = 0; out.size() < seconds * 30; ++n)
        out = out + talk(phrase(random), widest, seed * 100 + n) + still(static_cast<int>(pause(random) * 30));
    return out;
}

Script laugh(double seconds, double per_second, double widest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> peak(0.5 * widest, widest);
    Script out;
    for (int beat = 0; out.size() < seconds * 30; ++beat) {
        // Both ends are rounded from the beat number, so rounding errors do not add up: at 4
        // laughs a second the beats start at frames 0, 8, 15, 23 and 30 and last 8 or 7 frames, of
        // which 5 or 4 are open.
        const int start = static_cast<int>(std::lround(beat * 30 / per_second));
        const int end = static_cast<int>(std::lround((beat + 1) * 30 / per_second));
        const int open = static_cast<int>(std::lround(0.6 * (end - start)));
        const double top = peak(random);
        for (int k = 0; k < end - start; ++k)
            out.push_back({true, k < open ? top * std::sin(M_PI * (k + 1) / (open + 1)) : 0, 1});
    }
    return out;
}

Script say_centre_box() {
    Script out;
    for (const auto& [frames, top] : {std::pair{4, 0.3}, std::pair{3, 0.2}, std::pair{6, 0.6}})
        for (int k = 1; k <= frames; ++k) out.push_back({true, top * std::sin(M_PI * k / (frames + 1))});
    out = out + still(9);
    out.push_back({true, 0, 0, 0, true});
    return out;
}

Script open_mouth(double mar, int frames, const std::map<int, Frame>& replaced) {
    Script out{{true, mar / 3}, {true, 2 * mar / 3}};
    // Keys of `replaced` count the held frames from 0, after the two opening frames; keys of
    // `frames` or more have no effect.
    for (int k = 0; k < frames; ++k) out.push_back(replaced.count(k) ? replaced.at(k) : Frame{true, mar});
    return out + Script{{true, mar / 2}} + still(15);
}

Script brief_openings(int count) {
    Script out;
    // 2 open and 28 closed frames make up one second.
    for (int i = 0; i < count; ++i) out = out + Script{{true, 0.9}, {true, 0.9}} + still(28);
    return out;
}

Script smile(int frames) {
    Script out{{true, 0, 0.3}, {true, 0, 0.6}};
    for (int k = 0; k < frames; ++k) out.push_back({true, 0, 1});
    return out + Script{{true, 0, 0.5}} + still(15);
}

}  // namespace zv::test
