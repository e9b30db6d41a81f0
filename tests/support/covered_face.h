#pragma once
// A hand over the mouth and chin, up to just under the nose, on real face pictures: opencv-doc's
// hand photos (handSrc.jpg, handDst.jpg) cut out of their pale background by their colour and
// pasted in several shapes (across from either side, tilted, fingers up, smaller) over a camera
// frame's face, placed by the 68 points the real detector finds on the uncovered frame.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tests/support/talking_face.h"

namespace zv::test {

// A hand photo and the mask of its hand.
struct HandCutout {
    cv::Mat image;  // BGR
    cv::Mat mask;   // 255 on the hand
};
// Throws when the photo is missing.
HandCutout hand_cutout(const std::string& file);

// How the hand lies over the face.
struct CoverShape {
    const char* name;
    double angle;   // degrees, counter-clockwise, after mirroring
    bool mirror;    // the hand from the other side
    double length;  // the hand's longest side in jaw widths
    double dx;      // its middle this many jaw widths right of the mouth's
};
// The shapes a hand takes over the mouth.
const std::vector<CoverShape>& cover_shapes();

struct CoveredFace {
    cv::Mat picture;
    // Whether the hand covers the whole mouth (points 48 to 67) and the chin (point 8).
    bool covers = false;
};
// The frame with the hand pasted in `shape` over the face whose points (found on this frame)
// are `face`: its highest point over the mouth a little below the nose's tip (point 33).
CoveredFace cover_mouth(const cv::Mat& frame, const FacePoints& face, const HandCutout& hand, const CoverShape& shape);

// A face picture as a camera would hand it out (640 x 480): a named opencv-doc photo, scaled, on
// grey.
cv::Mat face_frame(const std::string& photo, double scale);

}  // namespace zv::test
