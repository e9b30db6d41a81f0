/*
 * Builds a 70-frame clip by cutting a growing strip off the left of one mirrored photo and pasting
 * the rest at the frame's left edge, with the shift recorded for each frame.
 */
#include "tests/support/body_video.h"

#include <opencv2/imgproc.hpp>

#include "tests/support/paths.h"

namespace zv::test {

BodyVideo body_video() {
    BodyVideo video;
    cv::Mat player = sample_image("messi5.jpg");
    cv::resize(player, player, cv::Size(640, player.rows * 640 / player.cols), 0, 0, cv::INTER_AREA);
    cv::flip(player, player, 1);
    const int top = (480 - player.rows) / 2;
    for (int i = 0; i < 10; ++i) video.shift.push_back(0);
    // Fifty steps of 4 pixels, between ten still frames on either side.
    for (int s = 4; s <= 200; s += 4) video.shift.push_back(s);
    for (int i = 0; i < 10; ++i) video.shift.push_back(200);
    for (int s : video.shift) {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        player(cv::Rect(s, 0, player.cols - s, player.rows)).copyTo(frame(cv::Rect(0, top, player.cols - s, player.rows)));
        video.frames.push_back(frame);
    }
    return video;
}

}  // namespace zv::test
