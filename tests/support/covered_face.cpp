#include "tests/support/covered_face.h"

#include <algorithm>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "tests/support/paths.h"

namespace zv::test {

HandCutout hand_cutout(const std::string& file) {
    HandCutout hand;
    hand.image = sample_image(file);
    // The hand is pink, the table behind it a pale grey: the hand is what has colour.
    cv::Mat hsv;
    cv::cvtColor(hand.image, hsv, cv::COLOR_BGR2HSV);
    std::vector<cv::Mat> channels;
    cv::split(hsv, channels);
    cv::Mat mask = channels[1] > 40;
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
    // The largest patch, its holes filled.
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty()) throw std::runtime_error("no hand in " + file);
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    hand.mask = cv::Mat::zeros(mask.size(), CV_8U);
    cv::drawContours(hand.mask, contours, static_cast<int>(largest - contours.begin()), cv::Scalar(255), cv::FILLED);
    return hand;
}

const std::vector<CoverShape>& cover_shapes() {
    static const std::vector<CoverShape> shapes = {
        {"across from the right", 180, false, 2.0, 0},
        {"across from the left", 180, true, 2.0, 0},
        {"tilted up from the right", 195, false, 2.0, -0.1},
        {"tilted up from the left", 165, true, 2.0, 0.1},
        {"tilted down from the right", 170, false, 2.0, 0.1},
        {"a smaller hand from the left", 175, true, 1.7, 0},
    };
    return shapes;
}

CoveredFace cover_mouth(const cv::Mat& frame, const FacePoints& face, const HandCutout& hand, const CoverShape& shape) {
    cv::Mat image = hand.image, mask = hand.mask;
    if (shape.mirror) {
        cv::flip(image, image, 1);
        cv::flip(mask, mask, 1);
    }
    // Turned about its middle on a canvas that holds it whole, then cut to the hand.
    const cv::Point2f middle(static_cast<float>(image.cols) / 2, static_cast<float>(image.rows) / 2);
    cv::Mat turn = cv::getRotationMatrix2D(middle, shape.angle, 1.0);
    const cv::Rect2f bounds = cv::RotatedRect(middle, cv::Size2f(image.size()), static_cast<float>(shape.angle)).boundingRect2f();
    turn.at<double>(0, 2) += bounds.width / 2 - middle.x;
    turn.at<double>(1, 2) += bounds.height / 2 - middle.y;
    const cv::Size canvas(static_cast<int>(bounds.width), static_cast<int>(bounds.height));
    cv::Mat turned, turned_mask;
    cv::warpAffine(image, turned, turn, canvas, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpAffine(mask, turned_mask, turn, canvas, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    const cv::Rect on_hand = cv::boundingRect(turned_mask);
    // The palm's middle: the point of the hand furthest from its edge.
    cv::Mat inside;
    cv::distanceTransform(turned_mask, inside, cv::DIST_L2, 5);
    cv::Point palm;
    cv::minMaxLoc(inside, nullptr, nullptr, nullptr, &palm);
    const double jaw = std::abs(face[15].x - face[3].x);
    const double scale = shape.length * jaw / std::max(on_hand.width, on_hand.height);
    cv::resize(turned(on_hand), image, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::resize(turned_mask(on_hand), mask, image.size(), 0, 0, cv::INTER_NEAREST);

    // Across, the palm's middle on the mouth's (moved by dx); down, so that the hand's top
    // edge over most of the mouth's columns lies a quarter of the way from the nose's tip to the upper lip.
    const int x = static_cast<int>((face[48].x + face[54].x) / 2.0 + shape.dx * jaw - (palm.x - on_hand.x) * scale);
    std::vector<int> tops;
    for (int c = face[48].x - 3; c <= face[54].x + 3; ++c) {
        const int col = c - x;
        if (col < 0 || col >= mask.cols) return {frame.clone(), false};
        int r = 0;
        while (r < mask.rows && !mask.at<uchar>(r, col)) ++r;
        tops.push_back(r);
    }
    // A slanted edge covers the mouth's far corner too; a gap between two fingers lets it show.
    std::sort(tops.begin(), tops.end());
    const int top = tops[tops.size() * 4 / 5];
    const int y = static_cast<int>(face[33].y + 0.25 * (face[51].y - face[33].y)) - top;

    cv::Mat out = frame.clone();
    const cv::Rect at = cv::Rect(x, y, mask.cols, mask.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
    cv::Mat alpha;
    cv::GaussianBlur(mask, alpha, cv::Size(5, 5), 0);
    for (int r = at.y; r < at.y + at.height; ++r)
        for (int c = at.x; c < at.x + at.width; ++c) {
            const double a = alpha.at<uchar>(r - y, c - x) / 255.0;
            if (a <= 0) continue;
            cv::Vec3b& p = out.at<cv::Vec3b>(r, c);
            const cv::Vec3b& h = image.at<cv::Vec3b>(r - y, c - x);
            for (int k = 0; k < 3; ++k) p[k] = cv::saturate_cast<uchar>(a * h[k] + (1 - a) * p[k]);
        }
    auto covered = [&](const cv::Point& p) {
        for (int oy = -2; oy <= 2; ++oy)
            for (int ox = -2; ox <= 2; ++ox) {
                const int r = p.y + oy - y, c = p.x + ox - x;
                if (r < 0 || c < 0 || r >= mask.rows || c >= mask.cols || !mask.at<uchar>(r, c)) return false;
            }
        return true;
    };
    bool covers = covered(face[8]);
    for (size_t i = 48; i < 68; ++i) covers = covers && covered(face[i]);
    return {out, covers};
}

cv::Mat face_frame(const std::string& photo, double scale) {
    cv::Mat face;
    cv::resize(sample_image(photo), face, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    const cv::Rect at((640 - face.cols) / 2, (480 - face.rows) / 2, face.cols, face.rows);
    const cv::Rect inside = at & cv::Rect(0, 0, 640, 480);
    face(inside - at.tl()).copyTo(frame(inside));
    return frame;
}

}  // namespace zv::test
