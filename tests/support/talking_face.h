#pragma once
// A face to drive the head module by its landmarks alone: the 68 points the project's face detector
// finds on a real photo (opencv-doc's 230501201_1.jpg, a closed mouth, as a webcam shows someone at
// a computer), with the mouth opened the way a talking mouth opens (the lower lip and the jaw drop,
// the corners come in a little), or turned into the broad smile the detector finds on a photo of
// dlib's examples, moved across the frame, and with the pixel or two of jitter a detector gives on
// a still face.
#include <array>
#include <random>

#include <opencv2/core.hpp>

#include "scripts/core/raw_data.h"

namespace zv::test {

using FacePoints = std::array<cv::Point, 68>;

// What the head module measures of a face: its "mouth_width_ratio" and "mar".
struct MouthMeasures {
    double width = 0;
    double mar = 0;
};
MouthMeasures mouth_measures(const FacePoints& points);

class TalkingFace {
public:
    // Runs the face detector on the two photos: about a second. Throws when a photo or its face
    // is missing.
    explicit TalkingFace(unsigned seed = 46);

    // A frame's points: the mouth `smile` of the way (0 to 1) to the broad smile, then opened to a
    // mouth aspect ratio of `mar` (left as it is when it is open that far already), the face moved
    // by (dx, dy) pixels, and every coordinate moved by a random whole number of pixels from
    // -jitter to jitter.
    FacePoints frame(double mar = 0, double smile = 0, int dx = 0, int dy = 0, int jitter = 2);

    // Starts the jitter's random sequence again.
    void reseed(unsigned seed) { random_.seed(seed); }

    const FacePoints& neutral() const { return neutral_; }
    const FacePoints& smile() const { return smile_; }

private:
    std::array<cv::Point2d, 68> shaped(double smile, double open) const;

    FacePoints neutral_, smile_;
    std::mt19937 random_;
};

// Adds the landmarks the head module's detector writes for these points on a camera frame of the
// given size: "0" to "67" and "nose_point".
void add_face(RawData& raw_data, const FacePoints& points, int cam_w = 640, int cam_h = 480);

}  // namespace zv::test
