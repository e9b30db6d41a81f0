// Face detection and fitting per 640 x 480 frame, the face detector alone in each of its builds
// (baseline, AVX2) with dlib's scan and with ours on one and two threads, the whole-frame search
// against tracking over the head-mouse recording, dlib's shape predictor against ours, and the
// face position built from the landmarks. Times are the thread's CPU time where the benchmark
// names them (_ms counters): other programs on the core do not count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <opencv2/imgproc.hpp>

#include "bench/timing.h"

#include "scripts/head_module/face_detector.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_position.h"
#include "scripts/head_module/shape_predictor.h"
#include "tests/support/face_video.h"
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

// The head-mouse recording (face_video, each frame once), prepared as the head module prepares
// frames.
const std::vector<cv::Mat>& recording() {
    static const std::vector<cv::Mat> frames = [] {
        std::vector<cv::Mat> prepared;
        for (const cv::Mat& frame : zv::test::face_video(1).frames) prepared.push_back(detector()._process_frame(frame));
        return prepared;
    }();
    return frames;
}

// Frame after frame of `frames` from `next` on, one thread: the whole-frame search and tracking,
// each with a detector of its own, in turns (same core, same run): their thread times.
void whole_against_tracking(benchmark::State& state, const std::vector<cv::Mat>& frames, const zv::FaceDetector& whole,
                            const zv::FaceDetector& tracking, size_t next) {
    std::vector<double> whole_ms, tracking_ms;
    for (auto _ : state) {
        const cv::Mat& gray = frames[next++ % frames.size()];
        const double start = zv::bench::thread_seconds();
        benchmark::DoNotOptimize(whole.detect(gray));
        const double between = zv::bench::thread_seconds();
        benchmark::DoNotOptimize(tracking.track(gray));
        tracking_ms.push_back((zv::bench::thread_seconds() - between) * 1e3);
        whole_ms.push_back((between - start) * 1e3);
    }
    state.counters["whole_median_ms"] = zv::bench::percentile(whole_ms, 0.5);
    state.counters["whole_p95_ms"] = zv::bench::percentile(whole_ms, 0.95);
    state.counters["tracking_median_ms"] = zv::bench::percentile(tracking_ms, 0.5);
    state.counters["tracking_p95_ms"] = zv::bench::percentile(tracking_ms, 0.95);
}

// The head-mouse recording, frame after frame.
void BM_FaceTracking(benchmark::State& state) {
    const auto& frames = recording();
    if (frames.empty()) {
        state.SkipWithError("opencv-doc samples are missing");
        return;
    }
    const zv::FaceDetector whole(zv::FaceDetector::best_build(), zv::FaceDetector::Scan::tuned, 1);
    const zv::FaceDetector tracking(zv::FaceDetector::best_build(), zv::FaceDetector::Scan::tuned, 1);
    whole_against_tracking(state, frames, whole, tracking, 0);
}
BENCHMARK(BM_FaceTracking)->Iterations(180)->Unit(benchmark::kMillisecond);

// A crowd: `count` real faces (opencv-doc's three photos in turn, each cut to a square around
// its face and shrunk so the face is near the smallest the detector finds) on a 640 x 480 frame,
// on a grid of 5 x 4 places, each frame moved a few pixels (prepared as the head module prepares
// frames, gray and equalised).
std::vector<cv::Mat> crowd(int count) {
    const zv::FaceDetector finder;
    std::vector<cv::Mat> faces;
    for (const char* name : {"face_swapped.jpg", "227943776_1.jpg", "230501201_1.jpg"}) {
        const cv::Mat photo = zv::test::sample_image(name);
        cv::Mat gray;
        cv::cvtColor(photo, gray, cv::COLOR_BGR2GRAY);
        const auto found = finder.detect(gray);
        if (found.empty()) return {};
        const zv::FaceBox& f = found.front();
        const int side = static_cast<int>(1.4 * static_cast<double>(f.right - f.left));
        const cv::Point centre(static_cast<int>((f.left + f.right) / 2), static_cast<int>((f.top + f.bottom) / 2));
        const cv::Rect square = cv::Rect(centre - cv::Point(side / 2, side / 2), cv::Size(side, side)) &
                                cv::Rect(0, 0, photo.cols, photo.rows);
        cv::Mat face;
        cv::resize(photo(square), face, cv::Size(120, 120), 0, 0, cv::INTER_AREA);
        faces.push_back(face);
    }
    std::vector<cv::Mat> frames;
    for (int step = 0; step < 8; ++step) {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(110, 110, 110));
        const int shift = (step % 4) * 2;
        for (int i = 0; i < count; ++i)
            faces[i % faces.size()].copyTo(frame(cv::Rect(2 + 127 * (i % 5) + shift, 2 + 118 * (i / 5) + shift / 2, 120, 120)));
        frames.push_back(detector()._process_frame(frame));
    }
    return frames;
}

// With 1 to 20 faces in view, frame after frame, and how many faces each detector finds in the
// first frame. Tracking should never cost more than the whole-frame search.
void BM_FaceTrackingCrowd(benchmark::State& state) {
    const std::vector<cv::Mat> frames = crowd(static_cast<int>(state.range(0)));
    if (frames.empty()) {
        state.SkipWithError("no face in a photo");
        return;
    }
    const zv::FaceDetector whole(zv::FaceDetector::best_build(), zv::FaceDetector::Scan::tuned, 1);
    const zv::FaceDetector tracking(zv::FaceDetector::best_build(), zv::FaceDetector::Scan::tuned, 1);
    state.counters["faces_whole"] = static_cast<double>(whole.detect(frames[0]).size());
    state.counters["faces_tracking"] = static_cast<double>(tracking.track(frames[0]).size());
    whole_against_tracking(state, frames, whole, tracking, 1);
}
BENCHMARK(BM_FaceTrackingCrowd)->ArgName("faces")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Iterations(64)->Unit(benchmark::kMillisecond);

// Tracking against the whole-frame search, frame by frame, over the head-mouse recordings (range
// 0: face_video, then face_leaving_video) and all of Megamind.avi (1), camera sized and
// mirrored: frames whose first face differs (found by one only, or boxes that overlap by less
// than 0.9 of their union), and over the others the largest distance between the 68 points
// fitted to the two first faces.
void BM_TrackingAgreement(benchmark::State& state) {
    std::vector<cv::Mat> frames;
    if (state.range(0) == 0) {
        for (const cv::Mat& frame : zv::test::face_video(1).frames) frames.push_back(frame);
        for (const cv::Mat& frame : zv::test::face_leaving_video()) frames.push_back(frame);
    } else {
        frames = zv::test::megamind_video();
    }
    if (frames.empty()) {
        state.SkipWithError("opencv-doc samples are missing");
        return;
    }
    const zv::ShapePredictor predictor(zv::HeadLandmarkDetector::HEAD_MODEL_PATH);
    double differing = 0, farthest = 0, with_face = 0;
    for (auto _ : state) {
        const zv::FaceDetector whole, tracking;
        for (const cv::Mat& frame : frames) {
            const cv::Mat gray = detector()._process_frame(frame);
            const auto want = whole.detect(gray);
            const auto got = tracking.track(gray);
            if (want.empty() || got.empty()) {
                differing += want.empty() != got.empty();
                continue;
            }
            ++with_face;
            const dlib::rectangle a(want[0].left, want[0].top, want[0].right, want[0].bottom);
            const dlib::rectangle b(got[0].left, got[0].top, got[0].right, got[0].bottom);
            const auto overlap = static_cast<double>(a.intersect(b).area());
            if (overlap / (static_cast<double>(a.area() + b.area()) - overlap) < 0.9) {
                ++differing;
                continue;
            }
            const auto p = predictor(gray, a), q = predictor(gray, b);
            for (unsigned long i = 0; i < p.num_parts(); ++i)
                farthest = std::max(farthest, dlib::length(p.part(i) - q.part(i)));
        }
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["frames_with_faces"] = with_face;
    state.counters["first_face_differs"] = differing;
    state.counters["farthest_point_px"] = farthest;
}
BENCHMARK(BM_TrackingAgreement)->ArgName("megamind")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The 68 points of the first face in each frame of the recording: dlib's predictor (0) and ours
// (1), which gives the same points.
void BM_ShapePredictor(benchmark::State& state) {
    std::vector<std::pair<cv::Mat, dlib::rectangle>> faces;
    const zv::FaceDetector finder;
    for (const cv::Mat& gray : recording()) {
        const auto found = finder.detect(gray);
        if (!found.empty())
            faces.emplace_back(gray, dlib::rectangle(found[0].left, found[0].top, found[0].right, found[0].bottom));
    }
    if (faces.empty()) {
        state.SkipWithError("opencv-doc samples are missing");
        return;
    }
    const std::string& path = zv::HeadLandmarkDetector::HEAD_MODEL_PATH;
    size_t next = 0;
    if (state.range(0) == 0) {
        dlib::shape_predictor predictor;
        dlib::deserialize(path) >> predictor;
        for (auto _ : state) {
            const auto& [gray, box] = faces[next++ % faces.size()];
            benchmark::DoNotOptimize(predictor(dlib::cv_image<unsigned char>(gray), box));
        }
    } else {
        const zv::ShapePredictor predictor(path);
        for (auto _ : state) {
            const auto& [gray, box] = faces[next++ % faces.size()];
            benchmark::DoNotOptimize(predictor(gray, box));
        }
    }
}
BENCHMARK(BM_ShapePredictor)->ArgName("ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
