/*
 * Feeds the same model file, images and boxes to ShapePredictor and to dlib's own predictor and
 * requires equal results, point by point; a second test checks that a missing or truncated model
 * file makes the constructor throw. Boxes come from FaceDetector on a grayscale copy, and dlib
 * reads that same copy through a cv_image view, so both predictors see the same pixels.
 */
#include "scripts/head_module/shape_predictor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "scripts/core/errors.h"
#include "scripts/head_module/face_detector.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

const std::string& model_path() {
    static const std::string path =
        (test::source_dir() / "data" / "ml_models" / "head" / "shape_predictor_68_face_landmarks.dat").string();
    return path;
}

// Our predictor gives dlib's points, to the pixel, on the detector's boxes and on boxes moved,
// shrunk and reaching past the image (where the feature pixels fall outside it).
TEST(ShapePredictor, GivesDlibsPoints) {
    dlib::shape_predictor dlib_predictor;
    dlib::deserialize(model_path()) >> dlib_predictor;
    const ShapePredictor ours(model_path());
    ASSERT_EQ(ours.num_parts(), 68u);

    std::vector<cv::Mat> images;
    for (const char* name : {"face_swapped.jpg", "227943776_1.jpg", "230501201_1.jpg"})
        images.push_back(test::sample_image(name));
    cv::VideoCapture video(test::opencv_sample("Megamind.avi").string());
    cv::Mat frame;
    // Keeps frames 0, 55, 110, 165 and 220, five at most. The clone matters: read() can reuse the
    // buffer of frame, and the kept images would then all show a later picture.
    for (int i = 0; i <= 220 && video.read(frame); ++i)
        if (i % 55 == 0) images.push_back(frame.clone());

    const FaceDetector detector;
    int compared = 0;
    for (const cv::Mat& bgr : images) {
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        std::vector<dlib::rectangle> boxes;
        for (const FaceBox& f : detector.detect(gray)) {
            const dlib::rectangle box(f.left, f.top, f.right, f.bottom);
            boxes.push_back(box);
            boxes.push_back(dlib::translate_rect(box, 7, -5));
            boxes.push_back(dlib::shrink_rect(box, 9));
            // Puts the left edge at minus half the width: a box with left 100 and width 81 moves
            // by -140 to left -40, so about half of it lies off the image.
            boxes.push_back(dlib::translate_rect(box, -box.left() - box.width() / 2, 0));
        }
        // This box reaches 60 pixels past the right and bottom edges and needs no detection.
        boxes.emplace_back(gray.cols - 40, gray.rows - 40, gray.cols + 60, gray.rows + 60);
        const dlib::cv_image<unsigned char> image(gray);
        for (const dlib::rectangle& box : boxes) {
            const dlib::full_object_detection want = dlib_predictor(image, box);
            const dlib::full_object_detection got = ours(gray, box);
            ASSERT_EQ(got.num_parts(), want.num_parts());
            EXPECT_EQ(got.get_rect(), want.get_rect());
            for (unsigned long i = 0; i < want.num_parts(); ++i)
                ASSERT_EQ(got.part(i), want.part(i)) << "point " << i << " in " << box;
            ++compared;
        }
    }
    // At most eight images give eight corner boxes, and a face adds four, so 20 cannot be reached
    // unless at least three faces were detected.
    EXPECT_GE(compared, 20);
}

TEST(ShapePredictor, RefusesAMissingOrCutFile) {
    EXPECT_THROW(ShapePredictor("/nonexistent/shape_predictor.dat"), RuntimeError);
    const std::filesystem::path cut = std::filesystem::temp_directory_path() / "zv_cut_shape_predictor.dat";
    {
        std::ifstream in(model_path(), std::ios::binary);
        // The first 1 MiB; the model must be longer than this, or the copy would not be cut.
        std::vector<char> head(1 << 20);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before ShapePredictor opens the file.
        std::ofstream(cut, std::ios::binary).write(head.data(), in.gcount());
    }
    EXPECT_THROW(ShapePredictor(cut.string()), RuntimeError);
    std::filesystem::remove(cut);
}

}  // namespace
}  // namespace zv
