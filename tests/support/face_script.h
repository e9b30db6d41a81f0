#pragma once
// Scripts of what a webcam sees of a face, frame by frame at 30 a second, for driving the head
// modes by the face's landmarks alone (TalkingFace): a still face, talk, a laugh, a smile, an
// opened mouth, a face that looks away.
#include <map>
#include <vector>

namespace zv::test {

// One frame of what the camera sees.
struct Frame {
    bool seen = true;
    double mar = 0;    // the mouth opened to this mouth aspect ratio (0: closed)
    double smile = 0;  // of the way to a broad smile
    int dx = 0;        // the face this many pixels to the right
    bool says_centre = false;  // "center box" is recognised in this frame
};
using Script = std::vector<Frame>;

Script operator+(Script a, const Script& b);
Script still(int frames, int dx = 0);
Script unseen(int frames);
// Syllables of 3 to 8 frames (0.1 to 0.27 s), each opening the mouth to between 0.4 and 1 times
// `widest`, now and then a pause between words.
Script talk(double seconds, double widest, unsigned seed);
// Phrases of talk of 1 to 2 s with pauses of 0.3 to 0.8 s between them.
Script phrases(double seconds, double widest, unsigned seed);
// A broad smile that laughs `per_second` times a second: each time the mouth opens to between
// half and all of `widest` and closes again over three fifths of the beat, and stays closed for
// the rest.
Script laugh(double seconds, double per_second, double widest, unsigned seed);
// "cen-ter box", recognised a third of a second after it is said.
Script say_centre_box();
// The mouth opened to `mar` over two frames and held for `frames`, some of which `replaced` may
// replace (a dropout).
Script open_mouth(double mar, int frames, const std::map<int, Frame>& replaced = {});
// Openings past the threshold too short to click, one a second: they must not add up to one.
Script brief_openings(int count);
// A broad smile coming on over two frames, held `frames`, then going.
Script smile(int frames);

}  // namespace zv::test
