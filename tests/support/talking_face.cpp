#include "tests/support/talking_face.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scripts/head_module/head_biometrics.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "tests/support/paths.h"

namespace zv::test {

namespace {

FacePoints found_face(HeadLandmarkDetector& detector, const cv::Mat& image, const std::string& what) {
    const auto shape = detector.find_face(detector._process_frame(image));
    if (!shape) throw std::runtime_error("no face found in " + what);
    return *shape;
}

double jaw_width(const FacePoints& p) { return std::abs(p[3].x - p[15].x); }

cv::Point2d mouth_centre(const FacePoints& p) { return (cv::Point2d(p[48]) + cv::Point2d(p[54])) / 2; }

}  // namespace

MouthMeasures mouth_measures(const FacePoints& points) {
    HeadBiometrics::Points p;
    for (size_t i = 0; i < points.size(); ++i) p[i] = cv::Point2d(points[i]);
    const Value b = HeadBiometrics(p).get_biometrics();
    return {b["mouth_width_ratio"].as_float(), b["mar"].as_float()};
}

TalkingFace::TalkingFace(unsigned seed) : random_(seed) {
    HeadLandmarkDetector detector(640, 480, HeadLandmarkDetector::HEAD_MODEL_PATH);
    // A face about as large as a webcam shows someone at a computer: its jaw some 160 pixels
    // across a 640-pixel frame.
    cv::Mat face;
    cv::resize(sample_image("230501201_1.jpg"), face, cv::Size(), 0.55, 0.55, cv::INTER_AREA);
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    face.copyTo(frame(cv::Rect((640 - face.cols) / 2, (480 - face.rows) / 2, face.cols, face.rows)));
    neutral_ = found_face(detector, frame, "230501201_1.jpg");
    const std::string smiling = "johns/John_Salley/000183_02159543.jpg";
    const cv::Mat photo = cv::imread(dlib_example(smiling).string());
    const FacePoints source = found_face(detector, photo, smiling);
    // The smiling mouth, scaled to this face's jaw and put where its mouth is, so that the
    // measures, which are ratios, are the photo's own.
    smile_ = neutral_;
    const double scale = jaw_width(neutral_) / jaw_width(source);
    const cv::Point2d from = mouth_centre(source), to = mouth_centre(neutral_);
    for (size_t i = 48; i < 68; ++i) {
        const cv::Point2d p = (cv::Point2d(source[i]) - from) * scale + to;
        smile_[i] = cv::Point(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    }
}

std::array<cv::Point2d, 68> TalkingFace::shaped(double smile, double open) const {
    std::array<cv::Point2d, 68> p;
    for (size_t i = 0; i < p.size(); ++i) p[i] = cv::Point2d(neutral_[i]) + smile * cv::Point2d(smile_[i] - neutral_[i]);
    // The jaw drops by `open` pixels and takes the lower lip with it; the corners follow part of
    // the way and come in a little.
    const double centre_x = (p[48].x + p[54].x) / 2;
    auto drop = [&](std::initializer_list<int> points, double share) {
        for (int i : points) p[static_cast<size_t>(i)].y += share * open;
    };
    drop({6, 7, 8, 9, 10, 57, 66}, 1.0);
    drop({56, 58, 65, 67}, 0.8);
    drop({5, 11, 55, 59}, 0.5);
    drop({48, 54, 60, 64}, 0.3);
    for (int i : {48, 49, 53, 54, 55, 59, 60, 64}) {
        cv::Point2d& q = p[static_cast<size_t>(i)];
        q.x += (q.x < centre_x ? 1 : -1) * 0.1 * open;
    }
    return p;
}

FacePoints TalkingFace::frame(double mar, double smile, int dx, int dy, int jitter) {
    auto rounded = [](const std::array<cv::Point2d, 68>& p) {
        FacePoints out;
        for (size_t i = 0; i < p.size(); ++i)
            out[i] = cv::Point(static_cast<int>(std::lround(p[i].x)), static_cast<int>(std::lround(p[i].y)));
        return out;
    };
    // The drop that gives the mouth aspect ratio asked for, to a pixel's hundredth.
    double open = 0;
    if (mouth_measures(rounded(shaped(smile, 0))).mar < mar) {
        double low = 0, high = 400;
        while (high - low > 0.01) {
            open = (low + high) / 2;
            (mouth_measures(rounded(shaped(smile, open))).mar < mar ? low : high) = open;
        }
        open = high;
    }
    FacePoints points = rounded(shaped(smile, open));
    std::uniform_int_distribution<int> shake(-jitter, jitter);
    for (cv::Point& q : points) {
        q.x += dx + shake(random_);
        q.y += dy + shake(random_);
    }
    return points;
}

void add_face(RawData& raw_data, const FacePoints& points, int cam_w, int cam_h) {
    for (size_t i = 0; i < points.size(); ++i)
        raw_data.add_landmark("head", std::to_string(i),
                              Coords{static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    raw_data.add_landmark("head", "nose_point",
                          Coords{static_cast<double>(points[33].x) / cam_w, static_cast<double>(points[33].y) / cam_h});
}

}  // namespace zv::test
