#include "scripts/hand_module/hand_tracker.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/tools/tflite/interpreter.h"

namespace zv {

namespace {

constexpr int kPalmInput = 192;
constexpr int kLandmarkInput = 224;
constexpr int kPalmAnchors = 2016;
constexpr int kPalmValues = 18;
constexpr int kPalmKeypoints = 7;
constexpr const char* kPalmModel = "palm_detection_full.tflite";
constexpr const char* kLandmarkModel = "hand_landmark_full.tflite";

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

}  // namespace

namespace hand {

const std::vector<pose::Anchor>& palm_anchors() {
    static const std::vector<pose::Anchor> anchors = [] {
        const int strides[] = {8, 16, 16, 16};
        return pose::generate_ssd_anchors(kPalmInput, strides);
    }();
    return anchors;
}

std::vector<PalmDetection> decode_palms(const float* boxes, const float* logits, float min_score) {
    return pose::decode_detections(boxes, logits, palm_anchors(), kPalmValues, kPalmKeypoints,
                                   kPalmInput, min_score);
}

std::vector<PalmDetection> suppress_palms(std::vector<PalmDetection> palms) {
    return pose::weighted_nms(std::move(palms), 0.3f);
}

HandRect palm_to_rect(const PalmDetection& palm, cv::Size frame) {
    const double W = frame.width, H = frame.height;
    HandRect r;
    r.cx = palm.xmin + palm.width / 2.0;
    r.cy = palm.ymin + palm.height / 2.0;
    r.w = palm.width;
    r.h = palm.height;
    const cv::Point2d wrist(palm.keypoints.at(0).x * W, palm.keypoints.at(0).y * H);
    const cv::Point2d middle(palm.keypoints.at(2).x * W, palm.keypoints.at(2).y * H);
    r.rotation = pose::rotation_towards(wrist, middle);
    return shift_square_scale(r, frame, -0.5, 2.6);
}

HandRect landmarks_to_rect(const std::array<HandLandmark, 21>& landmarks, cv::Size frame) {
    static constexpr int kUsed[] = {0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};
    const double W = frame.width, H = frame.height;
    auto px = [&](int i) { return cv::Point2d(landmarks[i].x * W, landmarks[i].y * H); };
    const cv::Point2d pm = ((px(6) + px(14)) / 2.0 + px(10)) / 2.0;
    const double rotation = pose::rotation_towards(px(0), pm);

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

namespace {

// Palms found on one frame: the detections (letterbox removed) and their crops.
struct PalmSearchResult {
    std::vector<PalmDetection> palms;
    std::vector<HandRect> rects;
};

// The palm detector on a thread of its own: while a hand is tracked, the search for another one
// runs beside the landmark model instead of before it, and what it finds joins the next frame.
class BackgroundSearch {
public:
    using Search = std::function<PalmSearchResult(const cv::Mat&)>;
    explicit BackgroundSearch(Search search) : search_(std::move(search)) {}
    ~BackgroundSearch() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool pending() const { return pending_; }

    // Searches a copy of the frame. No search may be pending.
    void start(const cv::Mat& frame) {
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        frame.copyTo(frame_);
        std::lock_guard lock(mutex_);
        pending_ = busy_ = true;
        changed_.notify_all();
    }

    // The pending search's palms, once it has finished; its error is thrown here.
    PalmSearchResult take() {
        wait();
        pending_ = false;
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        return std::move(result_);
    }

    // Forgets the pending search, if any (waiting for it, as it uses the detector).
    void discard() {
        if (!pending_) return;
        wait();
        pending_ = false;
        error_ = nullptr;
    }

private:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (stopping_) return;
            lock.unlock();
            PalmSearchResult result;
            std::exception_ptr error;
            try {
                result = search_(frame_);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            result_ = std::move(result);
            error_ = error;
            busy_ = false;
            changed_.notify_all();
        }
    }

    Search search_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    cv::Mat frame_;
    bool pending_ = false;   // started and not yet taken (the frame thread's own flag)
    bool busy_ = false;      // the thread is searching
    bool stopping_ = false;
    PalmSearchResult result_;
    std::exception_ptr error_;
};

}  // namespace

struct HandTracker::Impl {
    HandTrackerOptions options;
    tflite::Interpreter palm;
    tflite::Interpreter landmark;
    std::size_t palm_boxes, palm_scores;
    std::size_t lm_points, lm_presence, lm_handedness;
    std::vector<HandRect> previous;
    HandFrameTrace trace;
    cv::Mat scratch;   // the palm detector's letterboxed input
    // Last, so that it stops before the detector it uses goes.
    BackgroundSearch background{[this](const cv::Mat& rgb) { return detect_palms(rgb); }};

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

    PalmSearchResult detect_palms(const cv::Mat& rgb) {
        const pose::Letterbox padding = pose::letterbox_image(rgb, kPalmInput, scratch);
        pose::image_to_tensor(scratch, 0, 1, false, palm.input(0));
        palm.invoke();
        auto palms = hand::suppress_palms(hand::decode_palms(
            palm.output(palm_boxes), palm.output(palm_scores),
            static_cast<float>(options.min_detection_confidence)));
        if (palms.size() > static_cast<std::size_t>(options.max_num_hands))
            palms.resize(static_cast<std::size_t>(options.max_num_hands));
        PalmSearchResult found;
        for (auto& d : palms) {
            pose::remove_letterbox(d, padding);
            found.rects.push_back(hand::palm_to_rect(d, rgb.size()));
        }
        found.palms = std::move(palms);
        return found;
    }

    // Runs the landmark model on one crop; false when the hand is not present.
    bool track(const cv::Mat& rgb, const HandRect& r, HandResult& result) {
        pose::image_to_tensor(pose::crop_roi(rgb, r, kLandmarkInput), 0, 1, false,
                              landmark.input(0));
        landmark.invoke();
        const float presence = landmark.output(lm_presence)[0];
        const float handedness = landmark.output(lm_handedness)[0];
        trace.rects.push_back(r);
        trace.presence.push_back(presence);
        trace.handedness.push_back(handedness);
        if (!hand::hand_present(presence, options.min_tracking_confidence)) return false;

        const double c = std::cos(r.rotation), s = std::sin(r.rotation);
        const double n = kLandmarkInput;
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

    // While fewer hands than the maximum are tracked the palm detector runs: on this frame when
    // none is tracked; else in the background, on every other frame, its palms joining the next
    // one. So a new hand is tracked at most two frames after it appeared, and the search costs
    // the tracked frames half a detector even when no processor is free for it.
    PalmSearchResult found;
    if (d.previous.size() >= static_cast<std::size_t>(std::max(d.options.max_num_hands, 0))) {
        d.background.discard();
    } else if (d.previous.empty()) {
        d.background.discard();
        d.trace.palm_detector_ran = true;
        found = d.detect_palms(rgb);
    } else if (d.background.pending()) {
        found = d.background.take();
    } else {
        d.trace.palm_detector_ran = true;
        d.background.start(rgb);
    }
    d.trace.palms = std::move(found.palms);
    std::vector<HandRect> rects = std::move(found.rects);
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

void HandTracker::reset() {
    impl_->previous.clear();
    impl_->background.discard();
}

const HandFrameTrace& HandTracker::last_trace() const { return impl_->trace; }
const HandTrackerOptions& HandTracker::options() const { return impl_->options; }

}  // namespace zv
