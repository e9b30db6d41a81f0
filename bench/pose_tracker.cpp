// Per-frame cost of the pose tracker on a 640 x 480 frame: a tracked frame (landmark model only)
// and a frame that needs the detector first, on one and two threads.
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "scripts/body_module/pose_landmarks.h"
#include "scripts/body_module/pose_tracker.h"
#include "scripts/tools/tflite/interpreter.h"
#include "tests/support/paths.h"

namespace {

cv::Mat frame_640x480() {
    cv::Mat rgb;
    cv::cvtColor(zv::test::sample_image("basketball1.png"), rgb, cv::COLOR_BGR2RGB);
    cv::resize(rgb, rgb, {640, 480});
    return rgb;
}

zv::PoseTracker make_tracker(int threads) {
    zv::PoseTrackerOptions o;
    o.model_folder = zv::test::source_dir() / "data" / "ml_models" / "body";
    o.num_threads = threads;
    return zv::PoseTracker(o);
}

void report_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PoseTrackedFrame(benchmark::State& state) {
    const cv::Mat frame = frame_640x480();
    zv::PoseTracker tracker = make_tracker(static_cast<int>(state.range(0)));
    if (!tracker.process(frame)) state.SkipWithError("no pose found");
    for (auto _ : state) {
        auto pose = tracker.process(frame);
        benchmark::DoNotOptimize(pose);
        if (!pose || tracker.last_frame().detector_ran) state.SkipWithError("lost track");
    }
    report_memory(state);
}

void BM_PoseDetectedFrame(benchmark::State& state) {
    const cv::Mat frame = frame_640x480();
    zv::PoseTracker tracker = make_tracker(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        tracker.reset();
        auto pose = tracker.process(frame);
        benchmark::DoNotOptimize(pose);
        if (!pose) state.SkipWithError("no pose found");
    }
    report_memory(state);
}

// The landmark network alone, with the outputs the tracker reads, for comparison with a
// tracked frame.
void BM_PoseLandmarkNetwork(benchmark::State& state) {
    zv::tflite::Interpreter net(
        zv::test::source_dir() / "data/ml_models/body/pose_landmark_full.tflite",
        static_cast<int>(state.range(0)), zv::tflite::KernelIsa::avx512,
        zv::pose::kLandmarkModelOutputs);
    float* input = net.input("input_1");
    std::fill_n(input, 256 * 256 * 3, 0.5f);
    for (auto _ : state) net.invoke();
    report_memory(state);
}

}  // namespace

// On a shared machine the fastest repetition says more than the mean.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define ZV_POSE_BENCH(fn)                                                                    \
    BENCHMARK(fn)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics( \
        "min", fastest)

ZV_POSE_BENCH(BM_PoseLandmarkNetwork);
ZV_POSE_BENCH(BM_PoseTrackedFrame);
ZV_POSE_BENCH(BM_PoseDetectedFrame);
