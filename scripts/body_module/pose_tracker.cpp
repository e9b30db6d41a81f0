/*
 * Follows one person through a sequence of frames with two networks. The detector searches the
 * whole frame only when no region is known; the landmark network then reads the points inside the
 * region, and those points give the region for the next frame. When either network finds nobody,
 * the region and the smoothing history are dropped together and the next frame starts with a
 * search. Each call also records what it did for the caller to inspect.
 */
#include "scripts/body_module/pose_tracker.h"

#include <cmath>
#include <numbers>
#include <string>

#include "scripts/body_module/landmark_smoothing.h"
#include "scripts/body_module/pose_detector.h"
#include "scripts/body_module/pose_landmarks.h"
#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/tools/tflite/interpreter.h"

namespace zv {

namespace {

constexpr int kDetectorSize = 224;
constexpr int kDetectorValues = 12;  // box (4) and 4 keypoints
constexpr int kDetectorKeypoints = 4;
constexpr float kNmsIou = 0.3f;
constexpr int kLandmarkSize = 256;
constexpr int kHeatmapSize = 64;
// Frames are stamped as if they came at 30 per second, whatever the real time.
constexpr std::int64_t kFrameIntervalUs = 33333;

PoseTrackerOptions with_model_folder(PoseTrackerOptions o) {
    if (o.model_folder.empty())
        o.model_folder = std::filesystem::path(get_data_folder()) / "ml_models" / "body";
    return o;
}

// Decoding reads the outputs through bare pointers without bounds, so a model of another shape has
// to be refused at load time.
void expect_size(const tflite::Interpreter& net, std::size_t output, std::size_t count,
                 const std::filesystem::path& file) {
    if (net.output_info(output).element_count() != count)
        throw RuntimeError({"Unexpected output shape in model ", file.string()});
}

}  // namespace

struct PoseTracker::Impl {
    // Loads both models and looks up their tensors by name once, so a frame needs only the stored
    // pointers and indices. A model whose outputs have other sizes throws here, before a frame is
    // processed.
    explicit Impl(PoseTrackerOptions o)
        : options(with_model_folder(std::move(o))),
          detector(options.model_folder / "pose_detection.tflite", options.num_threads),
          landmarks(options.model_folder / "pose_landmark_full.tflite", options.num_threads,
                    tflite::KernelIsa::avx512, pose::kLandmarkModelOutputs) {
        det_input = detector.input("input_1");
        det_boxes = detector.output_index("Identity");
        det_scores = detector.output_index("Identity_1");
        lm_input = landmarks.input("input_1");
        lm_points = landmarks.output_index("Identity");
        lm_presence = landmarks.output_index("Identity_1");
        lm_heatmap = landmarks.output_index("Identity_3");
        const auto anchors = pose::pose_detector_anchors().size();
        const auto det_file = options.model_folder / "pose_detection.tflite";
        const auto lm_file = options.model_folder / "pose_landmark_full.tflite";
        // 2254 anchors of 12 values make 27048 floats; the points output holds 39 * 5 = 195.
        expect_size(detector, det_boxes, anchors * kDetectorValues, det_file);
        expect_size(detector, det_scores, anchors, det_file);
        expect_size(landmarks, lm_points, pose::kModelLandmarks * 5, lm_file);
        expect_size(landmarks, lm_presence, 1, lm_file);
        expect_size(landmarks, lm_heatmap,
                    std::size_t{kHeatmapSize} * kHeatmapSize * pose::kModelLandmarks, lm_file);
    }

    // Both go together: filters that remembered the old track would pull the points of the next
    // one towards it. The frame count runs on, so timestamps keep increasing.
    void lose_track() {
        roi.reset();
        smoother.reset();
    }

    // Returns the best detection in frame fractions, or nothing if no anchor reaches the minimum
    // confidence.
    std::optional<pose::Detection> detect(const cv::Mat& image, bool swap_rb) {
        info.detector_ran = true;
        cv::Mat square;
        const pose::Letterbox padding = pose::letterbox_image(image, kDetectorSize, square);
        pose::image_to_tensor(square, -1.0f, 1.0f, swap_rb, det_input);
        detector.invoke();
        auto found = pose::weighted_nms(
            pose::decode_detections(detector.output(det_boxes), detector.output(det_scores),
                                    pose::pose_detector_anchors(), kDetectorValues,
                                    kDetectorKeypoints, kDetectorSize,
                                    static_cast<float>(options.min_detection_confidence)),
            kNmsIou);
        if (found.empty()) return std::nullopt;
        // Suppression puts the highest score first, so the front is the one person to track.
        pose::Detection best = std::move(found.front());
        // Has to come before the conversion to pixels below, which expects fractions of the frame
        // and not of the padded square.
        pose::remove_letterbox(best, padding);
        info.detection_score = best.score;
        for (int k = 0; k < kDetectorKeypoints; ++k)
            info.detection_keypoints[k] = {best.keypoints[k].x * image.cols,
                                           best.keypoints[k].y * image.rows};
        return best;
    }

    std::optional<std::vector<PoseLandmark>> process(const cv::Mat& image, ColorOrder order) {
        if (image.empty() || image.type() != CV_8UC3)
            throw ValueError("The pose tracker needs an 8-bit image with 3 channels");
        // Cleared for each accepted image, so a frame that ends early shows only the stages it
        // reached. An image refused above leaves the previous record and the frame count as they
        // were.
        info = {};
        const std::int64_t timestamp = ++frames * kFrameIntervalUs;
        const bool swap_rb = order == ColorOrder::BGR;
        const cv::Size size = image.size();

        // Skipped while tracking holds, which saves the detector's run on those frames.
        if (!roi) {
            const auto detection = detect(image, swap_rb);
            if (!detection) {
                lose_track();
                return std::nullopt;
            }
            roi = pose::pose_detection_to_rect(*detection, size);
        }
        info.has_roi = true;
        info.roi_centre = {static_cast<float>(roi->cx * size.width),
                           static_cast<float>(roi->cy * size.height)};
        // The region is square in pixels, so its width alone gives the side.
        info.roi_side = static_cast<float>(roi->w * size.width);
        info.roi_degrees = static_cast<float>(roi->rotation * 180 / std::numbers::pi);

        const cv::Mat crop = pose::crop_roi(image, *roi, kLandmarkSize);
        pose::image_to_tensor(crop, 0.0f, 1.0f, swap_rb, lm_input);
        landmarks.invoke();
        const float presence = landmarks.output(lm_presence)[0];
        info.presence = presence;
        // A NaN presence also counts as lost. The detector is not tried again within this call: if
        // the person goes at frame 10, frame 10 returns nothing and frame 11 searches.
        if (!(presence > options.min_tracking_confidence)) {
            lose_track();
            return std::nullopt;
        }

        auto points = pose::decode_pose_landmarks(landmarks.output(lm_points),
                                                  pose::kModelLandmarks, kLandmarkSize);
        pose::refine_with_heatmap(points, landmarks.output(lm_heatmap), kHeatmapSize,
                                  kHeatmapSize, pose::kModelLandmarks);
        // Uses the region this crop was cut from, so it must run before roi is replaced below.
        pose::project_landmarks(points, *roi);
        if (options.smooth_landmarks) {
            // The filters measure motion relative to the body's size in pixels.
            const auto& hip = points[pose::kHipCentre];
            const auto& align = points[pose::kBodyAlignment];
            // Measured on the points before smoothing. A hip and alignment point 100 pixels apart
            // give a size of 200.
            const double scale = 2 * std::hypot((align.x - hip.x) * size.width,
                                                (align.y - hip.y) * size.height);
            smoother.apply(points, timestamp, size, scale);
        }
        // With smoothing on, these are the filtered points, so the crop moves steadily too. The
        // next call uses this region without a new detection.
        roi = pose::rect_from_alignment(points[pose::kHipCentre], points[pose::kBodyAlignment],
                                        size);

        // Only the body points leave the tracker; the auxiliary ones have done their work in the
        // region and the scale.
        std::vector<PoseLandmark> out(pose::kBodyLandmarks);
        for (int i = 0; i < pose::kBodyLandmarks; ++i)
            out[i] = {points[i].x, points[i].y, points[i].z, points[i].visibility};
        return out;
    }

    // Must stay declared before the interpreters: members are initialised in this order, and both
    // model paths are read from the completed options.
    PoseTrackerOptions options;
    tflite::Interpreter detector, landmarks;
    float* det_input = nullptr;
    float* lm_input = nullptr;
    std::size_t det_boxes = 0, det_scores = 0, lm_points = 0, lm_presence = 0, lm_heatmap = 0;
    // Empty means the next frame starts with the detector.
    std::optional<pose::RoiRect> roi;  // region derived from the previous frame
    pose::PoseLandmarkSmoother smoother;
    // Counts accepted images and is the only clock the smoothing sees: the first frame is stamped
    // 33333, the second 66666.
    std::int64_t frames = 0;
    PoseFrameInfo info;
};

PoseTracker::PoseTracker(PoseTrackerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here, where Impl is a complete type, as deleting it through the smart pointer requires.
PoseTracker::~PoseTracker() = default;

std::optional<std::vector<PoseLandmark>> PoseTracker::process(const cv::Mat& image,
                                                              ColorOrder order) {
    return impl_->process(image, order);
}

// The next image is searched afresh; the record of the last frame stays readable.
void PoseTracker::reset() { impl_->lose_track(); }

// The reference points into the tracker, so the next processed image overwrites what it shows.
const PoseFrameInfo& PoseTracker::last_frame() const { return impl_->info; }

}  // namespace zv
