#include "scripts/head_module/head_landmark_detector.h"

#include <filesystem>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"

namespace zv {

namespace {
std::string model_path_beside_program() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
    return (dir / "data" / "ml_models" / "head" / "shape_predictor_68_face_landmarks.dat").string();
}
}  // namespace

const std::string HeadLandmarkDetector::HEAD_MODEL_PATH = model_path_beside_program();

struct HeadLandmarkDetector::Dlib {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
};

HeadLandmarkDetector::HeadLandmarkDetector(int cam_w, int cam_h, const std::string& model_path)
    : _dlib(std::make_unique<Dlib>()), _cam_w(cam_w), _cam_h(cam_h) {
    try {
        dlib::deserialize(model_path) >> _dlib->predictor;
    } catch (const dlib::error& e) {
        throw RuntimeError(std::string(e.what()));
    }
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

std::optional<imutils::FaceShape> HeadLandmarkDetector::find_face(const cv::Mat& gray) const {
    const dlib::cv_image<unsigned char> image(gray);
    const std::vector<dlib::rectangle> rects = _dlib->detector(image);
    if (rects.empty()) return std::nullopt;
    const dlib::full_object_detection shape = _dlib->predictor(image, rects.front());
    return imutils::shape_to_np(shape);
}

}  // namespace zv
