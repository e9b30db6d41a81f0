#pragma once
// A webcam recording made from opencv-doc's two hand photos: handSrc.jpg moved one way across a
// plain 640 x 480 background, then handDst.jpg moved back. The hand is the user's right hand as
// the hand tracker sees the mirrored camera frame.
#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

namespace zv::test {

struct HandVideo {
    // The frames as the camera hands them out (already mirrored), empty when the photos are missing.
    std::vector<cv::Mat> frames;
    // Where the hand photo's left edge is in each of those frames, in pixels.
    std::vector<int> hand_x;
    // How many of the first frames show handSrc.jpg moving right; the rest show handDst.jpg
    // moving left.
    size_t first_pass = 0;
};

HandVideo hand_video();

// Writes the recording as the webcam would deliver it (unmirrored), losslessly enough for the
// tracker (MJPG at high quality), at `fps`. False when the photos or the encoder are missing.
bool write_hand_video(const std::filesystem::path& file, double fps = 30);

}  // namespace zv::test
