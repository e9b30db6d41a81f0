/*
 * Composes camera-like frames from two sources: a still face photo pasted at chosen positions on
 * grey, and frames decoded from Megamind.avi. The recordings are built in memory, with the photo
 * part before the film part. The two functions that mix the sources check that the film opens
 * before they add a frame, so a missing film gives an empty result and not half a recording.
 */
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

// The face photo on grey, its top left corner at (x, y) (the part inside the picture); centred
// vertically by default.
cv::Mat place(const cv::Mat& face, int x, int y = -1) {
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    const cv::Rect at(x, y < 0 ? (480 - face.rows) / 2 : y, face.cols, face.rows);
    const cv::Rect inside = at & cv::Rect(0, 0, 640, 480);
    // Subtracting the photo's corner turns the visible part from frame into photo coordinates: a
    // photo at x = -50 is copied from its column 50 on. A photo wholly outside leaves plain grey.
    if (!inside.empty()) face(inside - at.tl()).copyTo(frame(inside));
    return frame;
}

// A Megamind.avi frame as the camera would hand it out: 640 x 480, mirrored.
cv::Mat camera_frame(const cv::Mat& raw) {
    cv::Mat frame;
    cv::resize(raw, frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    cv::flip(frame, frame, 1);
    return frame;
}

}  // namespace

std::vector<cv::Mat> still_face(int dx, int dy, int count) {
    const cv::Mat face = face_photo();
    // The copies are cv::Mat headers on the same pixels, so drawing into one frame changes them
    // all.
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
    // Frames 1 to 3 are read only to get past them; with 12 frames kept and `repeat` at 3, this
    // part adds 36.
    for (int n = 1; n <= 15 && megamind.read(raw); ++n) {
        if (n < 4) continue;
        const cv::Mat frame = camera_frame(raw);
        for (int i = 0; i < repeat; ++i) video.frames.push_back(frame);
    }
    return video;
}

std::vector<cv::Mat> face_leaving_video() {
    std::vector<cv::Mat> frames;
    cv::VideoCapture megamind(opencv_sample("Megamind.avi").string());
    if (!megamind.isOpened()) return frames;
    const cv::Mat face = face_photo();
    const int middle = (640 - face.cols) / 2;
    for (int x = middle; x < 640; x += 32) frames.push_back(place(face, x));
    for (int i = 0; i < 3; ++i) frames.push_back(place(face, 640));
    // The first position is still wholly outside, so together with the three above, four frames in
    // a row show no photo.
    for (int x = -face.cols; x <= middle; x += 32) frames.push_back(place(face, x));
    cv::Mat raw;
    // Frames count from 0 here, unlike in face_video(), so 150 to 210 gives up to 61.
    for (int n = 0; n <= 210 && megamind.read(raw); ++n)
        if (n >= 150) frames.push_back(camera_frame(raw));
    return frames;
}

std::vector<cv::Mat> megamind_video() {
    std::vector<cv::Mat> frames;
    cv::VideoCapture megamind(opencv_sample("Megamind.avi").string());
    cv::Mat raw;
    while (megamind.read(raw)) frames.push_back(camera_frame(raw));
    return frames;
}

}  // namespace zv::test
