/*
 * Lists the hand's position for each frame, draws one of two photos there, and can pass the
 * finished frames to write_recording() for a video file.
 */
#include "tests/support/hand_video.h"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/support/paths.h"
#include "tests/support/video_camera.h"

namespace zv::test {

namespace {

// A hand photo shrunk onto a plain background, its left edge at `x`.
cv::Mat place(const cv::Mat& hand, int x) {
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::Mat small;
    cv::resize(hand, small, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
    const int y = (480 - small.rows) / 2;
    const int left = std::max(0, x), right = std::min(640, x + small.cols);
    // Columns outside the frame are cut off: at x = -20 the copy starts at photo column 20. Only
    // the width is clipped, so the shrunk photo must be at most 480 rows high.
    if (right > left)
        small(cv::Rect(left - x, 0, right - left, small.rows)).copyTo(frame(cv::Rect(left, y, right - left, small.rows)));
    return frame;
}

}  // namespace

HandVideo hand_video() {
    const cv::Mat src = cv::imread(opencv_sample("handSrc.jpg").string());
    const cv::Mat dst = cv::imread(opencv_sample("handDst.jpg").string());
    HandVideo video;
    if (src.empty() || dst.empty()) return video;
    for (int i = 0; i < 60; ++i) video.hand_x.push_back(i * 4);
    video.first_pass = video.hand_x.size();
    // The first pass goes from 0 to 236 in 60 frames, the second from 240 back to 124 in 30.
    for (int i = 0; i < 30; ++i) video.hand_x.push_back(240 - i * 4);
    for (size_t i = 0; i < video.hand_x.size(); ++i)
        video.frames.push_back(place(i < video.first_pass ? src : dst, video.hand_x[i]));
    return video;
}

bool write_hand_video(const std::filesystem::path& file, double fps) {
    return write_recording(file, hand_video().frames, fps);
}

}  // namespace zv::test
