#pragma once
// A webcam recording made from opencv-doc's messi5.jpg: the player, scaled to the frame's width
// on a plain 640 x 480 background, holds still, then slides to the left and stays there. As the
// mirrored camera frame shows him, his left wrist goes from about x 235 to x 35 at y 234 and
// passes through the shipped "left_walking" trigger circle, and no other point touches a circle. Frames are as the camera hands them
// out (already mirrored).
#include <vector>

#include <opencv2/core.hpp>

namespace zv::test {

struct BodyVideo {
    std::vector<cv::Mat> frames;
    // How far the picture is moved left in each frame, in pixels.
    std::vector<int> shift;
};

BodyVideo body_video();

}  // namespace zv::test
