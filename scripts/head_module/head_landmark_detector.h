#pragma once
// Face detector of the head module: one face per frame, 68 points and a normalised nose point,
// written under the body part "head".
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "scripts/core/module.h"
#include "scripts/head_module/imutils.h"

namespace zv {

class HeadLandmarkDetector : public LandmarkDetector {
public:
    // The predictor file beside the program: <program folder>/data/ml_models/head/<file>.
    static const std::string HEAD_MODEL_PATH;

    // Loads the predictor, then reads the configured camera width and height.
    HeadLandmarkDetector();
    // The same with a given capture size and predictor file.
    HeadLandmarkDetector(int cam_w, int cam_h, const std::string& model_path = HEAD_MODEL_PATH);
    ~HeadLandmarkDetector() override;
    HeadLandmarkDetector(const HeadLandmarkDetector&) = delete;
    HeadLandmarkDetector& operator=(const HeadLandmarkDetector&) = delete;

    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    // Make the frame image grayscale for dlib facial landmarks detector.
    cv::Mat _process_frame(const cv::Mat& frame_image) const;
    // The 68 points of the face followed in a prepared image, or nothing. Calls are taken for
    // frames of one video: the search follows the faces from one call to the next
    // (FaceDetector::track). When the face followed is not found, nothing: another face in view
    // is taken up only once the head's tracker says the user is gone.
    std::optional<imutils::FaceShape> find_face(const cv::Mat& gray) const;

    // How far, in jaw widths, the predictor's mouth (points 48 to 67, against the nose's tip)
    // moves on average when the face's box is moved by 8 % of its width each way: a
    // mouth seen clearly stays about where it is, one the predictor makes up where it cannot
    // see it (a hand over it) moves with the box.
    double mouth_fit(const cv::Mat& gray, const imutils::FaceShape& shape, const cv::Rect& box) const;

    int cam_w() const { return _cam_w; }
    int cam_h() const { return _cam_h; }

private:
    struct Found {
        imutils::FaceShape shape;
        cv::Rect box;
    };
    std::optional<Found> _find(const cv::Mat& gray) const;
    void _load(const std::string& model_path);
    void _add_normalized_nose_point(RawData& raw_data, const imutils::FaceShape& landmarks_array,
                                    int prepared_height) const;

    struct Dlib;
    std::unique_ptr<Dlib> _dlib;
    // The mouth's fit is measured every kFitEvery frames with a face.
    static constexpr int kFitEvery = 3;
    int _fit_frames = 0;
    double _fit = 0;
    int _cam_w = 0;
    int _cam_h = 0;
};

}  // namespace zv
