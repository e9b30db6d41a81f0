// Whole hand tracker per 640 x 480 frame (handSrc.jpg fed repeatedly), with 1 and 2 threads per
// model and max_num_hands 1 and 2. With 1 the hand is tracked and the palm detector stays idle;
// with 2 the detector runs on every frame as well. Reports the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "scripts/hand_module/hand_tracker.h"
#include "tests/support/paths.h"

namespace {

cv::Mat hand_frame() {
    cv::Mat rgb;
    cv::cvtColor(zv::test::sample_image("handSrc.jpg"), rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

void BM_HandTrackerFrame(benchmark::State& state) {
    zv::HandTrackerOptions options;
    options.num_threads = static_cast<int>(state.range(0));
    options.max_num_hands = static_cast<int>(state.range(1));
    options.model_folder = zv::test::source_dir() / "data" / "ml_models" / "hand";
    zv::HandTracker tracker(options);
    const cv::Mat frame = hand_frame();
    tracker.process(frame);  // the first frame detects; the timed ones track
    std::size_t hands = 0;
    for (auto _ : state) hands += tracker.process(frame).size();
    state.counters["hands_per_frame"] =
        static_cast<double>(hands) / static_cast<double>(state.iterations());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Only the detector, as on frames where no hand is tracked.
void BM_HandTrackerNoHand(benchmark::State& state) {
    zv::HandTrackerOptions options;
    options.num_threads = static_cast<int>(state.range(0));
    options.model_folder = zv::test::source_dir() / "data" / "ml_models" / "hand";
    zv::HandTracker tracker(options);
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(40, 40, 40));
    for (auto _ : state) benchmark::DoNotOptimize(tracker.process(frame).size());
}

BENCHMARK(BM_HandTrackerFrame)
    ->ArgNames({"threads", "max_hands"})
    ->Args({1, 1})->Args({1, 2})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandTrackerNoHand)->ArgName("threads")->Arg(1)->Arg(2)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
