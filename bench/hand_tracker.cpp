// Whole hand tracker per 640 x 480 frame (handSrc.jpg fed repeatedly), with 1 and 2 threads per
// model and max_num_hands 1 and 2. With 1 the hand is tracked and the palm detector stays idle;
// with 2 the detector searches every other frame for a second hand as well, on a thread of its
// own.
// Reports the median frame time against the landmark model alone measured in the same run (the
// search is meant to cost the tracked frame little): wall time, which shows the search only when
// it has a processor of its own, and the frame thread's CPU time, its own work however busy the
// machine is. Also the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/timing.h"
#include "scripts/hand_module/hand_tracker.h"
#include "scripts/tools/tflite/interpreter.h"
#include "tests/support/paths.h"

namespace {

using zv::bench::median;
using zv::bench::thread_seconds;

std::filesystem::path model_folder() { return zv::test::source_dir() / "data" / "ml_models" / "hand"; }

cv::Mat hand_frame() {
    cv::Mat rgb;
    cv::cvtColor(zv::test::sample_image("handSrc.jpg"), rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Wall and CPU time of the call.
struct Times {
    std::vector<double> wall, cpu;
    template <class F>
    void measure(F&& f) {
        const double cpu_start = thread_seconds();
        const auto start = std::chrono::steady_clock::now();
        f();
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(thread_seconds() - cpu_start);
    }
};

void BM_HandTrackerFrame(benchmark::State& state) {
    zv::HandTrackerOptions options;
    options.num_threads = static_cast<int>(state.range(0));
    options.max_num_hands = static_cast<int>(state.range(1));
    options.model_folder = model_folder();
    zv::HandTracker tracker(options);
    const cv::Mat frame = hand_frame();
    tracker.process(frame);  // the first frame detects; the timed ones track
    std::size_t hands = 0;
    Times frames;
    for (auto _ : state) frames.measure([&] { hands += tracker.process(frame).size(); });
    state.counters["hands_per_frame"] =
        static_cast<double>(hands) / static_cast<double>(state.iterations());
    zv::tflite::Interpreter landmarks(model_folder() / "hand_landmark_full.tflite", options.num_threads);
    std::fill_n(landmarks.input(0), landmarks.input_info(0).element_count(), 0.5f);
    Times alone;
    for (std::size_t i = 0; i < frames.wall.size(); ++i) alone.measure([&] { landmarks.invoke(); });
    state.counters["frame_ms"] = median(frames.wall) * 1e3;
    state.counters["landmark_model_ms"] = median(alone.wall) * 1e3;
    state.counters["frame_over_model"] = median(frames.wall) / median(alone.wall);
    state.counters["cpu_frame_over_model"] = median(frames.cpu) / median(alone.cpu);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Only the detector, as on frames where no hand is tracked.
void BM_HandTrackerNoHand(benchmark::State& state) {
    zv::HandTrackerOptions options;
    options.num_threads = static_cast<int>(state.range(0));
    options.model_folder = model_folder();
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
