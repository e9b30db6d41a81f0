/*
 * Loads the four eye networks, runs them stage by stage on a camera image and cuts out the eye
 * images that the gaze stage takes. `face_detector_process` must come first for each new image: it
 * renews the planar copy and fills `rois`, and the head and landmark stages read both.
 * `MouseController` links the landmark stage to the gaze stage by turning fractions of the face
 * crop into pixel boxes and clipping them to the frame.
 */
#include "scripts/eye_module/gaze_main.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "scripts/eye_module/utils/helper.h"
#include "scripts/tools/json_editors/json_editor.h"

namespace zv::eye {

GazeArgs::GazeArgs()
    : mode_face_detection(model_path("face-detection-retail-0004")),
      model_head_position(model_path("head-pose-estimation-adas-0001")),
      model_landmark_regressor(model_path("facial-landmarks-35-adas-0002")),
      model_gaze(model_path("gaze-estimation-adas-0002")) {}

std::string GazeArgs::model_path(const std::string& name) {
    return (std::filesystem::path(get_data_path()) / "ml_models" / "eye" / "intel" / name / "FP32" / (name + ".xml"))
        .string();
}

// Carries the networks from the public constructor to the private one. Braced initialisers run in
// order, so all four are loaded before any stage is built, and a failed load frees those already
// held.
struct ProcessOnFrame::Networks {
    std::unique_ptr<inference::CompiledNetwork> face, head, landmarks, gaze;
};

ProcessOnFrame::ProcessOnFrame(const GazeArgs& args)
    : ProcessOnFrame(Networks{load_iecore(args.d_fd, args.mode_face_detection),
                              load_iecore(args.d_hp, args.model_head_position),
                              load_iecore(args.d_lm, args.model_landmark_regressor),
                              load_iecore(args.d_gm, args.model_gaze)},
                     args) {}

ProcessOnFrame::ProcessOnFrame(Networks networks, const GazeArgs& args)
    : face_detector(std::move(networks.face), args.t_fd, args.exp_r_fd),
      head_estimator(std::move(networks.head)),
      landmarks_detector(std::move(networks.landmarks)),
      gaze_estimator(std::move(networks.gaze)) {
    face_detector.deploy();
    head_estimator.deploy();
    landmarks_detector.deploy();
    gaze_estimator.deploy();
}

// Images are compared by buffer address, size and type, not by pixels. A caller that refills one
// buffer, as `EyeLandmarkDetector` does, looks unchanged here, so the face stage must pass
// `fresh`.
const cv::Mat& ProcessOnFrame::planar_of(const cv::Mat& frame, bool fresh) {
    const bool same = frame.data == _planar_source.data && frame.size == _planar_source.size &&
                      frame.type() == _planar_source.type();
    if (fresh || !same) {
        inference::planar(frame, _planar);
        // Shares the pixels instead of copying them. Holding this reference also keeps a counted
        // buffer from being freed and its address reused by a different image, which would pass
        // for the same one.
        _planar_source = frame;
    }
    return _planar;
}

std::vector<FaceResult> ProcessOnFrame::face_detector_process(const cv::Mat& frame) {
    const cv::Mat& planar = planar_of(frame, true);
    face_detector.clear();
    face_detector.start_async(planar);
    std::vector<FaceResult> proposals = face_detector.get_roi_proposals(planar);
    if (static_cast<int>(proposals.size()) > QUEUE_SIZE) {
        std::cerr << "Too many faces for processing. Will be processed only " << QUEUE_SIZE << " of "
                  << proposals.size() << "." << std::endl;
        // Keeps the front of the list: of three proposals with a `QUEUE_SIZE` of 1, the last two
        // are dropped.
        proposals.erase(proposals.begin() + QUEUE_SIZE, proposals.end());
    }
    rois = proposals;
    return proposals;
}

// Pairs the image with the boxes in `rois`, so it must be the image of the last face detection;
// otherwise the boxes would cut the wrong places.
HeadResult ProcessOnFrame::head_position_estimator_process(const cv::Mat& frame) {
    const cv::Mat& planar = planar_of(frame);
    head_estimator.clear();
    head_estimator.start_async(planar, rois);
    return head_estimator.get_head_position();
}

std::vector<LandMarkResult> ProcessOnFrame::face_landmark_detector_process(const cv::Mat& frame) {
    const cv::Mat& planar = planar_of(frame);
    landmarks_detector.clear();
    landmarks_detector.start_async(planar, rois);
    return landmarks_detector.get_landmarks();
}

// Returns a reference, not a copy: take what is needed before the next call, which clears the
// stage.
const std::vector<inference::Tensors>& ProcessOnFrame::gaze_estimation_process(const cv::Mat& headPositon,
                                                                               const cv::Mat& right_eye,
                                                                               const cv::Mat& left_eye) {
    gaze_estimator.clear();
    gaze_estimator.start_async(headPositon, right_eye, left_eye);
    return gaze_estimator.get_gaze_vector();
}

// For (100, 100) and (130, 140) the distance is 50, the side 1.8 * 50 = 90 and the middle (115,
// 120), which gives [70, 75, 90, 90].
std::array<int, 4> MouseController::createEyeBoundingBox(cv::Point2d point1, cv::Point2d point2, double scale) {
    // Only the distance uses the first point in float precision; the middle keeps doubles. As the
    // side is truncated, a change of precision here can alter the box by a pixel.
    const cv::Point2d p1(static_cast<float>(point1.x), static_cast<float>(point1.y));
    const double size = cv::norm(p1 - point2);
    const double side = std::trunc(scale * size);
    const double mx = (point1.x + point2.x) / 2, my = (point1.y + point2.y) / 2;
    const double x = std::trunc(mx - side / 2.0), y = std::trunc(my - side / 2.0);
    // Points that are no numbers, or far beyond any image, give no box: its crop is empty.
    constexpr double kLimit = 1 << 30;
    // Written as a negated "less than" because comparisons with NaN are false, so NaN is caught
    // too. It also keeps the casts to `int` below within range.
    for (double v : {side, x, y})
        if (!(std::abs(v) < kLimit)) return {0, 0, 0, 0};
    const int width = static_cast<int>(side);
    return {static_cast<int>(x), static_cast<int>(y), width, width};
}

// `roi` must hold a face, and `org_frame` must be the image the landmarks came from. For a crop at
// (200, 100) of size (100, 120), the point (0.3, 0.4) becomes pixel (230, 148).
std::pair<cv::Mat, cv::Mat> MouseController::landmarkPostProcessing(const LandMarkResult& landmarks,
                                                                    const std::vector<FaceResult>& roi,
                                                                    const cv::Mat& org_frame) {
    const FaceResult& face = roi.front();
    // The landmarks are fractions of the crop the landmark stage was given. A box inside the
    // frame maps onto itself; one reaching past the frame was cut short, so it maps onto the
    // pixels actually cut.
    cv::Vec2f origin = face.position, extent = face.size;
    const cv::Rect cut = roi_bounds(face, org_frame.size());
    const bool inside = face.position[0] + face.size[0] <= org_frame.cols && face.position[1] + face.size[1] <= org_frame.rows;
    // If only columns 600 to 639 of an 80-pixel-wide box were cut, the fraction 0.5 means column
    // 620, not 640.
    if (!inside) {
        origin = cv::Vec2f(static_cast<float>(cut.x), static_cast<float>(cut.y));
        extent = cv::Vec2f(static_cast<float>(cut.width), static_cast<float>(cut.height));
    }
    auto pixel = [&](const cv::Vec2f& p) {
        return cv::Point2d(p[0] * extent[0] + origin[0], p[1] * extent[1] + origin[1]);
    };
    auto crop = [&](const std::array<int, 4>& box) {
        // The intersection keeps the rectangle inside the image, as `org_frame(r)` requires. The
        // crop is a view on the frame's pixels, so it changes when that buffer is refilled.
        const cv::Rect r = cv::Rect(box[0], box[1], box[2], box[3]) & cv::Rect(0, 0, org_frame.cols, org_frame.rows);
        return r.empty() ? cv::Mat() : org_frame(r);
    };
    // Whatever the field names say, the four points serve here as two pairs of eye corners. The
    // pair is returned in reverse, the second box first.
    const auto first = createEyeBoundingBox(pixel(landmarks.left_eye), pixel(landmarks.right_eye));
    const auto second = createEyeBoundingBox(pixel(landmarks.nose_tip), pixel(landmarks.left_lip_corner));
    return {crop(second), crop(first)};
}

}  // namespace zv::eye
