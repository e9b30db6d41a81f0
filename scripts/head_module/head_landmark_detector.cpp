/*
 * Turns a camera frame into the head's raw landmarks. The frame is resized, made gray and
 * equalised, then the followed face is searched for and its 68 points are predicted inside the box
 * found. get_raw_data writes those points, a normalised nose point and a measure of how steady the
 * predicted mouth is. The search and the mouth measure carry state between calls, so frames must
 * come in video order.
 */
#include "scripts/head_module/head_landmark_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "scripts/head_module/face_detector.h"
#include "scripts/head_module/shape_predictor.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {
// The error_code overload keeps a failed link lookup from throwing; the current folder then stands
// in for the program's.
std::string model_path_beside_program() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
    return (dir / "data" / "ml_models" / "head" / "shape_predictor_68_face_landmarks.dat").string();
}
}  // namespace

// Set during static initialisation, so static objects in other source files can't count on it
// being filled yet.
const std::string HeadLandmarkDetector::HEAD_MODEL_PATH = model_path_beside_program();

// Defined here so that the header needs no dlib types. The destructor is defaulted below this
// point because unique_ptr needs the complete type to delete it.
struct HeadLandmarkDetector::Dlib {
    explicit Dlib(const std::string& model_path) : predictor(model_path) {}
    FaceDetector detector;
    ShapePredictor predictor;
};

HeadLandmarkDetector::HeadLandmarkDetector() {
    _load(HEAD_MODEL_PATH);
    const Config config;
    _cam_w = static_cast<int>(config.get_int("general/camera/camera_w"));
    _cam_h = static_cast<int>(config.get_int("general/camera/camera_h"));
}

HeadLandmarkDetector::HeadLandmarkDetector(int cam_w, int cam_h, const std::string& model_path)
    : _cam_w(cam_w), _cam_h(cam_h) {
    _load(model_path);
}

void HeadLandmarkDetector::_load(const std::string& model_path) {
    _dlib = std::make_unique<Dlib>(model_path);
}

HeadLandmarkDetector::~HeadLandmarkDetector() = default;

cv::Mat HeadLandmarkDetector::_process_frame(const cv::Mat& frame_image) const {
    cv::Mat resized = imutils::resize(frame_image, _cam_w, _cam_h);
    cv::Mat gray;
    cv::cvtColor(resized, gray, cv::COLOR_BGR2GRAY);
    // A fresh equaliser per frame, as the detector carries no state between frames.
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    cv::Mat equalised;
    clahe->apply(gray, equalised);
    return equalised;
}

// Returns nothing when no face is marked followed, even if others are in view. Every call advances
// the tracker by one frame, so a second call on the same image counts as another frame of the
// video.
std::optional<HeadLandmarkDetector::Found> HeadLandmarkDetector::_find(const cv::Mat& gray) const {
    const std::vector<FaceBox> faces = _dlib->detector.track(gray, _may_take_up("head"));
    const auto f = std::find_if(faces.begin(), faces.end(), [](const FaceBox& face) { return face.followed; });
    if (f == faces.end()) return std::nullopt;
    // dlib's edges are inclusive while cv::Rect leaves out its second corner, so edges 100 and 219
    // give a width of 119 and br().x is 219 again. mouth_fit relies on this to rebuild the same
    // dlib box.
    const cv::Rect box(cv::Point(static_cast<int>(f->left), static_cast<int>(f->top)),
                       cv::Point(static_cast<int>(f->right), static_cast<int>(f->bottom)));
    return Found{imutils::shape_to_np(_dlib->predictor(gray, dlib::rectangle(f->left, f->top, f->right, f->bottom))),
                 box};
}

std::optional<imutils::FaceShape> HeadLandmarkDetector::find_face(const cv::Mat& gray) const {
    std::optional<Found> found = _find(gray);
    if (!found) return std::nullopt;
    return found->shape;
}

// Compares five predictions of the mouth: the given shape and one for each of four shifted boxes.
// The result is the mean distance of a point from its average position over the five, divided by
// the jaw width, so a mean of 3 pixels on a jaw of 150 gives 0.02.
double HeadLandmarkDetector::mouth_fit(const cv::Mat& gray, const imutils::FaceShape& shape, const cv::Rect& box) const {
    constexpr int kFirst = 48, kLast = 67, kNose = 33;
    const double jaw = std::abs(shape[15].x - shape[3].x);
    std::array<std::array<cv::Point2d, kLast - kFirst + 1>, 5> runs;
    auto mouth = [&](const imutils::FaceShape& s, size_t run) {
        // Positions are taken relative to the nose, so a prediction that moves as a whole doesn't
        // count as an unsteady mouth.
        for (int i = kFirst; i <= kLast; ++i) runs[run][static_cast<size_t>(i - kFirst)] = cv::Point2d(s[i] - s[kNose]);
    };
    mouth(shape, 0);
    // The box width sets the step for vertical moves too: a width of 119 gives 9.52, rounded to 10
    // pixels.
    const long step = std::lround(0.08 * box.width);
    const std::array<cv::Point, 4> moves{cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1), cv::Point(0, -1)};
    for (size_t k = 0; k < moves.size(); ++k) {
        const long dx = moves[k].x * step, dy = moves[k].y * step;
        mouth(imutils::shape_to_np(_dlib->predictor(gray, dlib::rectangle(box.x + dx, box.y + dy, box.br().x + dx,
                                                                            box.br().y + dy))),
              k + 1);
    }
    double spread = 0;
    for (size_t i = 0; i < runs[0].size(); ++i) {
        cv::Point2d mean(0, 0);
        for (const auto& run : runs) mean += run[i];
        mean /= static_cast<double>(runs.size());
        for (const auto& run : runs) spread += cv::norm(run[i] - mean);
    }
    return spread / static_cast<double>(runs.size() * runs[0].size()) / jaw;
}

// Without a followed face nothing is added to raw_data, so readers must cope with missing head
// landmarks.
void HeadLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat& image) {
    const cv::Mat gray = _process_frame(image);
    const std::optional<Found> found = _find(gray);
    if (!found) {
        _fit_frames = 0;  // a face found again is measured at once
        return;
    }
    const imutils::FaceShape& landmarks_array = found->shape;
    for (size_t i = 0; i < landmarks_array.size(); ++i) {
        const cv::Point& p = landmarks_array[i];
        raw_data.add_landmark("head", std::to_string(i), Coords{static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    _add_normalized_nose_point(raw_data, landmarks_array, gray.rows);
    // Four more shapes cost about half what the face's search does; a hand comes over the mouth
    // over some frames, so every third frame's fit stands for the two after it.
    if (_fit_frames == 0) _fit = mouth_fit(gray, landmarks_array, found->box);
    // Counts 0, 1, 2 and back to 0, so in an unbroken run the fit is measured on the first, fourth
    // and seventh frames. The last value is still written on every frame with a face.
    _fit_frames = (_fit_frames + 1) % kFitEvery;
    raw_data.add_landmark("head", "mouth_fit", Coords{_fit});
}

void HeadLandmarkDetector::_add_normalized_nose_point(RawData& raw_data, const imutils::FaceShape& landmarks_array,
                                                      int prepared_height) const {
    // The height is the prepared image's own: a camera that ignores the requested size still
    // gives fractions of the frame.
    const cv::Point& nose = landmarks_array[33];
    // x relies on the prepared image being _cam_w wide. With 640 by 360 prepared, a nose at (320,
    // 180) gives (0.5, 0.5); dividing y by a configured height of 480 would give 0.375.
    raw_data.add_landmark("head", "nose_point",
                          Coords{static_cast<double>(nose.x) / _cam_w, static_cast<double>(nose.y) / prepared_height});
}

}  // namespace zv
