// Per-invocation time of the hand and pose models on the runner, with 1 and 2 threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "scripts/tools/tflite/interpreter.h"
#include "tests/support/paths.h"

namespace {

std::filesystem::path model(const char* folder, const char* name) {
    return zv::test::source_dir() / "data" / "ml_models" / folder /
           (std::string(name) + ".tflite");
}

void run(benchmark::State& state, const char* folder, const char* name) {
    zv::tflite::Interpreter net(model(folder, name), static_cast<int>(state.range(0)));
    std::fill_n(net.input(0), net.input_info(0).element_count(), 0.5f);
    for (auto _ : state) {
        net.invoke();
        benchmark::DoNotOptimize(net.output(0)[0]);
    }
}

void BM_HandLandmarkFull(benchmark::State& s) { run(s, "hand", "hand_landmark_full"); }
void BM_PalmDetectionFull(benchmark::State& s) { run(s, "hand", "palm_detection_full"); }
void BM_PoseDetection(benchmark::State& s) { run(s, "body", "pose_detection"); }
void BM_PoseLandmarkFull(benchmark::State& s) { run(s, "body", "pose_landmark_full"); }

BENCHMARK(BM_HandLandmarkFull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PalmDetectionFull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoseDetection)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoseLandmarkFull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
