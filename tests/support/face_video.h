#pragma once
// A webcam recording made from opencv-doc's faces: face_swapped.jpg moved across a plain
// 640 x 480 background from the middle to the right edge, back through the middle to the left
// edge, then frames 4 to 15 of Megamind.avi, in which the face opens its mouth wide for six
// frames and closes it again. Frames are as the camera hands them out (already mirrored).
#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

namespace zv::test {

struct FaceVideo {
    std::vector<cv::Mat> frames;  // empty when the samples are missing
    // Where face_swapped.jpg's left edge is in each of the first frames, in pixels.
    std::vector<int> face_x;
    // The first frame of the Megamind part.
    size_t megamind = 0;
};

// `count` copies of one frame: face_swapped.jpg as above, its middle `dx` pixels right of and
// `dy` pixels below the frame's middle.
std::vector<cv::Mat> still_face(int dx, int dy, int count);

// Each Megamind frame is shown `repeat` times, so that a loop that skips frames still sees the
// open mouth for several frames.
FaceVideo face_video(int repeat = 3);

// face_swapped.jpg from the middle out of the picture at the right edge, a few frames without
// it, back in from the left edge to the middle, 32 pixels a frame; then Megamind.avi's frames
// 150 to 210 (camera sized, mirrored), where the face is lost for a while, comes back, and the
// scene cuts to a larger face. Empty when the samples are missing.
std::vector<cv::Mat> face_leaving_video();

// Every frame of Megamind.avi as a camera would hand it out (640 x 480, mirrored); empty when
// the sample is missing.
std::vector<cv::Mat> megamind_video();

}  // namespace zv::test
