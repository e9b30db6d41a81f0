// Face detection and fitting per 640 x 480 frame, the face detector alone in each of its builds
// (baseline, AVX2) with dlib's scan and with ours on one and two threads, and the face position
// built from the landmarks.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "scripts/head_module/face_detector.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_position.h"
#include "tests/support/paths.h"

namespace {

// A face photo centred on a 640 x 480 camera-sized frame.
cv::Mat face_frame() {
    const cv::Mat face = zv::test::sample_image("227943776_1.jpg");
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(90, 90, 90));
    face.copyTo(frame(cv::Rect((640 - face.cols) / 2, (480 - face.rows) / 2, face.cols, face.rows)));
    return frame;
}

zv::HeadLandmarkDetector& detector() {
    static zv::HeadLandmarkDetector instance;
    return instance;
}

void BM_HeadDetectorFaceFrame(benchmark::State& state) {
    const cv::Mat frame = face_frame();
    detector();  // load the predictor outside the timing
    for (auto _ : state) {
        zv::RawData raw_data;
        detector().get_raw_data(raw_data, frame);
        if (!raw_data.get_data("head")) state.SkipWithError("no face found");
        benchmark::DoNotOptimize(raw_data);
    }
}
BENCHMARK(BM_HeadDetectorFaceFrame)->Unit(benchmark::kMillisecond);

// The detector on the prepared (equalised gray) face frame, with dlib's scan and with ours on
// one and two threads (the time is the caller's wall time).
void BM_FaceDetector(benchmark::State& state) {
    const auto build = static_cast<zv::FaceDetector::Build>(state.range(0));
    const auto scan = state.range(1) > 0 ? zv::FaceDetector::Scan::tuned : zv::FaceDetector::Scan::dlib;
    const zv::FaceDetector faces(build, scan, std::max<int>(static_cast<int>(state.range(1)), 1));
    if (faces.build() != build) {
        state.SkipWithError("the processor lacks AVX2");
        return;
    }
    const cv::Mat gray = detector()._process_frame(face_frame());
    for (auto _ : state)
        if (faces.detect(gray).size() != 1) state.SkipWithError("not one face");
}
BENCHMARK(BM_FaceDetector)
    ->ArgNames({"avx2", "threads"})  // threads 0: dlib's scan
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HeadDetectorEmptyFrame(benchmark::State& state) {
    const cv::Mat frame = zv::test::sample_image("handSrc.jpg");
    detector();
    for (auto _ : state) {
        zv::RawData raw_data;
        detector().get_raw_data(raw_data, frame);
        benchmark::DoNotOptimize(raw_data);
    }
}
BENCHMARK(BM_HeadDetectorEmptyFrame)->Unit(benchmark::kMillisecond);

void BM_HeadPosition(benchmark::State& state) {
    zv::RawData raw_data;
    detector().get_raw_data(raw_data, face_frame());
    const zv::LandmarkMapPtr head = raw_data.get_data("head");
    if (!head) {
        state.SkipWithError("no face found");
        return;
    }
    auto used = std::make_shared<const zv::NameSet>(zv::NameSet{"smiling", "nose_left", "nose_right"});
    for (auto _ : state) {
        zv::HeadPosition position(head, used);
        benchmark::DoNotOptimize(position.get_primitive("smiling"));
    }
}
BENCHMARK(BM_HeadPosition)->Unit(benchmark::kMicrosecond);

}  // namespace
