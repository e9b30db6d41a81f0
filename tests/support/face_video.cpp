#include "tests/support/face_video.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tests/support/paths.h"

namespace zv::test {

namespace {

cv::Mat face_photo() {
    cv::Mat face = sample_image("face_swapped.jpg");
    cv::resize(face, face, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
    return face;
}

// The face photo on grey, its top left corner at (x, y); centred vertically by default.
cv::Mat place(const cv::Mat& face, int x, int y = -1) {
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    face.copyTo(frame(cv::Rect(x, y < 0 ? (480 - face.rows) / 2 : y, face.cols, face.rows)));
    return frame;
}

}  // namespace

std::vector<cv::Mat> still_face(int dx, int dy, int count) {
    const cv::Mat face = face_photo();
    return std::vector<cv::Mat>(count, place(face, (640 - face.cols) / 2 + dx, (480 - face.rows) / 2 + dy));
}

FaceVideo face_video(int repeat) {
    FaceVideo video;
    const cv::Mat face = face_photo();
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
