#include "tests/support/face_video.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tests/support/paths.h"

namespace zv::test {

namespace {

// The face photo at 0.75 scale on grey, its left edge at `x`, centred vertically.
cv::Mat place(const cv::Mat& face, int x) {
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    face.copyTo(frame(cv::Rect(x, (480 - face.rows) / 2, face.cols, face.rows)));
    return frame;
}

}  // namespace

FaceVideo face_video(int repeat) {
    FaceVideo video;
    cv::Mat face = sample_image("face_swapped.jpg");
    cv::resize(face, face, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    cv::VideoCapture megamind(opencv_sample("Megamind.avi").string());
    if (!megamind.isOpened()) return video;

    const int middle = (640 - face.cols) / 2, right = 640 - face.cols;
    for (int x = middle; x < right; x += 10) video.face_x.push_back(x);
    for (int x = right; x > 0; x -= 10) video.face_x.push_back(x);
    for (int i = 0; i < 10; ++i) video.face_x.push_back(0);
    for (int x : video.face_x) video.frames.push_back(place(face, x));

    // Megamind.avi's frames 4 to 15 (counted from 1): the mouth is open in 5 to 10 only.
    video.megamind = video.frames.size();
    cv::Mat raw;
    for (int n = 1; n <= 15 && megamind.read(raw); ++n) {
        if (n < 4) continue;
        cv::Mat frame;
        cv::resize(raw, frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
        cv::flip(frame, frame, 1);
        for (int i = 0; i < repeat; ++i) video.frames.push_back(frame);
    }
    return video;
}

}  // namespace zv::test
