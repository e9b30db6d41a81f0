#include "scripts/hand_module/hand_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/tools/tflite/interpreter.h"

namespace zv {

namespace {

constexpr int kPalmInput = 192;
constexpr int kLandmarkInput = 224;
constexpr int kPalmAnchors = 2016;
constexpr int kPalmValues = 18;
constexpr const char* kPalmModel = "palm_detection_full.tflite";
constexpr const char* kLandmarkModel = "hand_landmark_full.tflite";

double normalize_radians(double angle) {
    constexpr double two_pi = 2 * std::numbers::pi;
    return angle - two_pi * std::floor((angle + std::numbers::pi) / two_pi);
}

// Rotation that makes the direction from -> to the crop's "up" (pixels, y down).
double rotation_between(cv::Point2d from, cv::Point2d to) {
    return normalize_radians(std::numbers::pi / 2 - std::atan2(-(to.y - from.y), to.x - from.x));
}

// Shifts along the crop's own y axis by `shift_y` of its height, then makes it square in pixels
// with the longer side, scaled.
HandRect shift_square_scale(HandRect r, cv::Size frame, double shift_y, double scale) {
    const double W = frame.width, H = frame.height;
    const double dy = shift_y * r.h * H;
    r.cx += -std::sin(r.rotation) * dy / W;
    r.cy += std::cos(r.rotation) * dy / H;
    const double side = std::max(r.w * W, r.h * H) * scale;
    r.w = side / W;
    r.h = side / H;
    return r;
}

std::filesystem::path find_model_folder(const std::filesystem::path& configured) {
    if (!configured.empty()) return configured;
    std::error_code ec;
    const std::filesystem::path primary =
        std::filesystem::path(get_data_folder()) / "ml_models" / "hand";
    if (std::filesystem::exists(primary / kPalmModel, ec)) return primary;
    const std::filesystem::path fallback =
        std::filesystem::path(get_data_path()) / "ml_models" / "hand";
    if (std::filesystem::exists(fallback / kPalmModel, ec)) return fallback;
    return primary;
}

// Writes the image, resampled so that `m` (tensor pixel -> frame pixel) holds, as floats in [0, 1].
void warp_to_tensor(const cv::Mat& rgb, const cv::Matx23d& m, int size, int border, float* dst,
                    cv::Mat& scratch) {
    cv::warpAffine(rgb, scratch, m, cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   border, cv::Scalar::all(0));
    cv::Mat out(size, size, CV_32FC3, dst);
    scratch.convertTo(out, CV_32FC3, 1.0 / 255.0);
}

}  // namespace

namespace hand {

const std::vector<cv::Point2f>& palm_anchors() {
    static const std::vector<cv::Point2f> anchors = [] {
        std::vector<cv::Point2f> a;
        a.reserve(kPalmAnchors);
        // Stride 8: 24 x 24 cells with 2 anchors; the three stride-16 layers merge into
        // 12 x 12 cells with 6 anchors.
        for (const auto& [grid, per_cell] : {std::pair{24, 2}, std::pair{12, 6}})
            for (int y = 0; y < grid; ++y)
                for (int x = 0; x < grid; ++x)
                    for (int k = 0; k < per_cell; ++k)
                        a.emplace_back(static_cast<float>((x + 0.5) / grid),
                                       static_cast<float>((y + 0.5) / grid));
        return a;
    }();
    return anchors;
}

std::vector<PalmDetection> decode_palms(const float* boxes, const float* logits, float min_score) {
    const auto& anchors = palm_anchors();
    const float scale = kPalmInput;
    std::vector<PalmDetection> out;
    for (int i = 0; i < kPalmAnchors; ++i) {
        const float logit = std::clamp(logits[i], -100.0f, 100.0f);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        if (!(score >= min_score)) continue;
        const float* raw = boxes + static_cast<std::size_t>(i) * kPalmValues;
        const float w = raw[2] / scale, h = raw[3] / scale;
        if (!(w >= 0) || !(h >= 0)) continue;  // negative or NaN
        const cv::Point2f& a = anchors[i];
        PalmDetection d;
        d.score = score;
        d.width = w;
        d.height = h;
        d.xmin = raw[0] / scale + a.x - w / 2;
        d.ymin = raw[1] / scale + a.y - h / 2;
        for (int k = 0; k < 7; ++k) {
            d.keypoints[2 * k] = raw[4 + 2 * k] / scale + a.x;
            d.keypoints[2 * k + 1] = raw[5 + 2 * k] / scale + a.y;
        }
        out.push_back(d);
    }
    return out;
}

namespace {
float box_iou(const PalmDetection& a, const PalmDetection& b) {
    const float ix = std::min(a.xmin + a.width, b.xmin + b.width) - std::max(a.xmin, b.xmin);
    const float iy = std::min(a.ymin + a.height, b.ymin + b.height) - std::max(a.ymin, b.ymin);
    if (ix <= 0 || iy <= 0) return 0;
    const float inter = ix * iy;
    const float uni = a.width * a.height + b.width * b.height - inter;
    return uni > 0 ? inter / uni : 0;
}
}  // namespace

std::vector<PalmDetection> suppress_palms(std::vector<PalmDetection> palms) {
    std::stable_sort(palms.begin(), palms.end(),
                     [](const PalmDetection& a, const PalmDetection& b) { return a.score > b.score; });
    std::vector<PalmDetection> out, rest;
    while (!palms.empty()) {
        const PalmDetection top = palms.front();
        double total = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        std::array<double, 14> kp{};
        rest.clear();
        for (std::size_t i = 0; i < palms.size(); ++i) {
            const PalmDetection& d = palms[i];
            if (i != 0 && !(box_iou(top, d) > 0.3f)) {
                rest.push_back(d);
                continue;
            }
            total += d.score;
            xmin += d.score * d.xmin;
            ymin += d.score * d.ymin;
            xmax += d.score * (d.xmin + d.width);
            ymax += d.score * (d.ymin + d.height);
            for (std::size_t k = 0; k < kp.size(); ++k) kp[k] += d.score * d.keypoints[k];
        }
        PalmDetection merged = top;
        if (total > 0) {
            merged.xmin = static_cast<float>(xmin / total);
            merged.ymin = static_cast<float>(ymin / total);
            merged.width = static_cast<float>(xmax / total - xmin / total);
            merged.height = static_cast<float>(ymax / total - ymin / total);
            for (std::size_t k = 0; k < kp.size(); ++k)
                merged.keypoints[k] = static_cast<float>(kp[k] / total);
        }
        out.push_back(merged);
        palms.swap(rest);
    }
    return out;
}

HandRect palm_to_rect(const PalmDetection& palm, cv::Size frame) {
    const double W = frame.width, H = frame.height;
    HandRect r;
    r.cx = palm.xmin + palm.width / 2.0;
    r.cy = palm.ymin + palm.height / 2.0;
    r.w = palm.width;
    r.h = palm.height;
    const cv::Point2d wrist(palm.keypoints[0] * W, palm.keypoints[1] * H);
    const cv::Point2d middle(palm.keypoints[4] * W, palm.keypoints[5] * H);
    r.rotation = rotation_between(wrist, middle);
    return shift_square_scale(r, frame, -0.5, 2.6);
}

HandRect landmarks_to_rect(const std::array<HandLandmark, 21>& landmarks, cv::Size frame) {
    static constexpr int kUsed[] = {0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};
    const double W = frame.width, H = frame.height;
    auto px = [&](int i) { return cv::Point2d(landmarks[i].x * W, landmarks[i].y * H); };
    const cv::Point2d pm = ((px(6) + px(14)) / 2.0 + px(10)) / 2.0;
    const double rotation = rotation_between(px(0), pm);

    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (int i : kUsed) {
        const cv::Point2d p = px(i);
        xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
    }
    const cv::Point2d centre((xmin + xmax) / 2, (ymin + ymax) / 2);
    const double c = std::cos(rotation), s = std::sin(rotation);
    double rxmin = 1e300, rxmax = -1e300, rymin = 1e300, rymax = -1e300;
    for (int i : kUsed) {
        const cv::Point2d d = px(i) - centre;
        const double x = c * d.x + s * d.y, y = -s * d.x + c * d.y;  // rotated by -rotation
        rxmin = std::min(rxmin, x), rxmax = std::max(rxmax, x);
        rymin = std::min(rymin, y), rymax = std::max(rymax, y);
    }
    const double mx = (rxmin + rxmax) / 2, my = (rymin + rymax) / 2;
    HandRect r;
    r.cx = (centre.x + c * mx - s * my) / W;
    r.cy = (centre.y + s * mx + c * my) / H;
    r.w = (rxmax - rxmin) / W;
    r.h = (rymax - rymin) / H;
    r.rotation = rotation;
    return shift_square_scale(r, frame, -0.1, 2.0);
}

void classify_handedness(float r, HandResult& result) {
    // Class 0 "Left" scores r, class 1 "Right" 1 - r; a tie goes to the first class.
    if (r >= 0.5f) {
        result.label = "Left";
        result.score = r;
        result.index = 0;
    } else {
        result.label = "Right";
        result.score = 1.0 - static_cast<double>(r);
        result.index = 1;
    }
}

double rect_iou(const HandRect& a, const HandRect& b) {
    const double ix = std::min(a.cx + a.w / 2, b.cx + b.w / 2) - std::max(a.cx - a.w / 2, b.cx - b.w / 2);
    const double iy = std::min(a.cy + a.h / 2, b.cy + b.h / 2) - std::max(a.cy - a.h / 2, b.cy - b.h / 2);
    if (ix <= 0 || iy <= 0) return 0;
    const double inter = ix * iy;
    const double uni = a.w * a.h + b.w * b.h - inter;
    return uni > 0 ? inter / uni : 0;
}

}  // namespace hand

struct HandTracker::Impl {
    HandTrackerOptions options;
    tflite::Interpreter palm;
    tflite::Interpreter landmark;
    std::size_t palm_boxes, palm_scores;
    std::size_t lm_points, lm_presence, lm_handedness;
    std::vector<HandRect> previous;
    HandFrameTrace trace;
    cv::Mat scratch;

    Impl(const HandTrackerOptions& o, const std::filesystem::path& folder)
        : options(o),
          palm(folder / kPalmModel, o.num_threads),
          landmark(folder / kLandmarkModel, o.num_threads),
          palm_boxes(palm.output_index("Identity")),
          palm_scores(palm.output_index("Identity_1")),
          lm_points(landmark.output_index("Identity")),
          lm_presence(landmark.output_index("Identity_1")),
          lm_handedness(landmark.output_index("Identity_2")) {
        const auto expect = [&](const tflite::Interpreter& net, const char* file,
                                std::vector<int> input) {
            if (net.input_count() != 1 || net.input_info(0).shape != input)
                throw RuntimeError(std::string("Unexpected input shape in ") + file);
        };
        expect(palm, kPalmModel, {1, kPalmInput, kPalmInput, 3});
        expect(landmark, kLandmarkModel, {1, kLandmarkInput, kLandmarkInput, 3});
        if (palm.output_info(palm_boxes).element_count() != kPalmAnchors * kPalmValues ||
            palm.output_info(palm_scores).element_count() != kPalmAnchors ||
            landmark.output_info(lm_points).element_count() != 63)
            throw RuntimeError("Unexpected output shapes in the hand models");
    }

    std::vector<HandRect> detect_palms(const cv::Mat& rgb) {
        const double W = rgb.cols, H = rgb.rows;
        const double side = std::max(W, H);
        const double pad_x = (side - W) / 2, pad_y = (side - H) / 2;
        // Tensor pixel i samples the padded square at i * side / 192 (corner to corner).
        const double k = side / kPalmInput;
        const cv::Matx23d m(k, 0, -pad_x, 0, k, -pad_y);
        warp_to_tensor(rgb, m, kPalmInput, cv::BORDER_CONSTANT, palm.input(0), scratch);
        palm.invoke();
        auto palms = hand::suppress_palms(hand::decode_palms(
            palm.output(palm_boxes), palm.output(palm_scores),
            static_cast<float>(options.min_detection_confidence)));
        if (palms.size() > static_cast<std::size_t>(options.max_num_hands))
            palms.resize(static_cast<std::size_t>(options.max_num_hands));
        const float left = static_cast<float>(pad_x / side), top = static_cast<float>(pad_y / side);
        const float sx = static_cast<float>(W / side), sy = static_cast<float>(H / side);
        std::vector<HandRect> rects;
        for (auto& d : palms) {
            d.xmin = (d.xmin - left) / sx;
            d.ymin = (d.ymin - top) / sy;
            d.width /= sx;
            d.height /= sy;
            for (int i = 0; i < 7; ++i) {
                d.keypoints[2 * i] = (d.keypoints[2 * i] - left) / sx;
                d.keypoints[2 * i + 1] = (d.keypoints[2 * i + 1] - top) / sy;
            }
            rects.push_back(hand::palm_to_rect(d, rgb.size()));
        }
        trace.palms = std::move(palms);
        return rects;
    }

    // Runs the landmark model on one crop; false when the hand is not present.
    bool track(const cv::Mat& rgb, const HandRect& r, HandResult& result) {
        const double W = rgb.cols, H = rgb.rows;
        const double ww = r.w * W, hh = r.h * H;
        const double c = std::cos(r.rotation), s = std::sin(r.rotation);
        const double cx = r.cx * W, cy = r.cy * H;
        const double n = kLandmarkInput;
        // Tensor pixel (i, j) -> centre + R * ((i/n - 0.5) * ww, (j/n - 0.5) * hh).
        const cv::Matx23d m(c * ww / n, -s * hh / n, cx - 0.5 * c * ww + 0.5 * s * hh,
                            s * ww / n, c * hh / n, cy - 0.5 * s * ww - 0.5 * c * hh);
        warp_to_tensor(rgb, m, kLandmarkInput, cv::BORDER_REPLICATE, landmark.input(0), scratch);
        landmark.invoke();
        const float presence = landmark.output(lm_presence)[0];
        const float handedness = landmark.output(lm_handedness)[0];
        trace.rects.push_back(r);
        trace.presence.push_back(presence);
        trace.handedness.push_back(handedness);
        if (!hand::hand_present(presence, options.min_tracking_confidence)) return false;

        const float* p = landmark.output(lm_points);
        for (int i = 0; i < 21; ++i) {
            const double u = p[3 * i] / n - 0.5, v = p[3 * i + 1] / n - 0.5;
            auto& lm = result.landmarks[i];
            lm.x = r.cx + (c * u - s * v) * r.w;
            lm.y = r.cy + (s * u + c * v) * r.h;
            lm.z = p[3 * i + 2] / n / 0.4 * r.w;
        }
        hand::classify_handedness(handedness, result);
        return true;
    }
};

HandTracker::HandTracker(const HandTrackerOptions& options)
    : impl_(std::make_unique<Impl>(options, find_model_folder(options.model_folder))) {}

HandTracker::~HandTracker() = default;

std::vector<HandResult> HandTracker::process(const cv::Mat& rgb) {
    if (rgb.empty() || rgb.type() != CV_8UC3)
        throw ValueError("Input image must be a non-empty 8-bit image with 3 channels");
    auto& d = *impl_;
    d.trace = HandFrameTrace{};

    std::vector<HandRect> rects;
    if (d.previous.size() < static_cast<std::size_t>(std::max(d.options.max_num_hands, 0))) {
        d.trace.palm_detector_ran = true;
        rects = d.detect_palms(rgb);
    }
    // Each rect added drops the earlier ones it overlaps, so tracked hands win over new
    // detections of the same hand.
    for (const auto& r : d.previous) rects.push_back(r);
    std::vector<HandRect> kept;
    for (const auto& r : rects) {
        std::erase_if(kept, [&](const HandRect& k) { return hand::rect_iou(r, k) > 0.5; });
        kept.push_back(r);
    }

    std::vector<HandResult> hands;
    d.previous.clear();
    for (const auto& r : kept) {
        HandResult result;
        if (!d.track(rgb, r, result)) continue;
        d.previous.push_back(hand::landmarks_to_rect(result.landmarks, rgb.size()));
        hands.push_back(std::move(result));
    }
    return hands;
}

void HandTracker::reset() { impl_->previous.clear(); }

const HandFrameTrace& HandTracker::last_trace() const { return impl_->trace; }
const HandTrackerOptions& HandTracker::options() const { return impl_->options; }

}  // namespace zv
