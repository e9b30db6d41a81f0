// Per-invocation time of the hand and pose models on the runner, and how near it comes to the
// core's arithmetic peak. For each model: its convolution GFLOP (counted from the model file),
// the FMA peak of one core measured in the same run (a register-only loop of independent FMAs
// of the vector width in use), and the efficiency, the model's GFLOP per second over that peak.
// With one thread the time is the thread's own CPU time, so work of other programs sharing the
// core does not count; with two it is the wall time. Medians over the iterations, and the
// fastest one (_best): on a busy machine the caches are shared and often cold after another
// program ran, which only the fastest iteration escapes.
// Arguments: kernels (2 AVX-512, 1 AVX2, 0 none: XNNPACK alone, on its own choice of
// instructions, measured against the widest peak), threads.
// pose_landmark_full runs with the outputs the pose tracker reads (its segmentation and world
// landmark layers left out, and not counted); PoseLandmarkFullAllOutputs runs all of it.
// The Profile benchmarks (one thread) print each model's steps to stderr: median CPU time, the
// fastest, GFLOP, efficiency and the time above what the step's FLOP take at peak (both from
// the median), largest first.
#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "scripts/body_module/pose_landmarks.h"
#include "scripts/tools/tflite/interpreter.h"
#include "tests/support/paths.h"

namespace {

using zv::bench::median;
using zv::bench::thread_seconds;

using zv::tflite::KernelIsa;

// Twelve independent chains of FMAs: enough to cover the latency on current cores, few enough
// for AVX2's sixteen registers. The empty asm keeps the accumulators in registers and the loop
// from being folded away.
#define ZV_FMA_LOOP(V, FMA, SET1, LANES)                                                         \
    V a0 = SET1(1.0f), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0, a8 = a0,   \
      a9 = a0, a10 = a0, a11 = a0;                                                               \
    const V x = SET1(0.999999f), y = SET1(1e-7f);                                                \
    const double start = thread_seconds();                                                       \
    for (long i = 0; i < iterations; ++i) {                                                      \
        a0 = FMA(a0, x, y), a1 = FMA(a1, x, y), a2 = FMA(a2, x, y), a3 = FMA(a3, x, y);          \
        a4 = FMA(a4, x, y), a5 = FMA(a5, x, y), a6 = FMA(a6, x, y), a7 = FMA(a7, x, y);          \
        a8 = FMA(a8, x, y), a9 = FMA(a9, x, y), a10 = FMA(a10, x, y), a11 = FMA(a11, x, y);      \
        asm volatile("" : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5));           \
        asm volatile("" : "+x"(a6), "+x"(a7), "+x"(a8), "+x"(a9), "+x"(a10), "+x"(a11));         \
    }                                                                                            \
    const double seconds = thread_seconds() - start;                                             \
    benchmark::DoNotOptimize(a0);                                                                \
    return 12.0 * 2 * LANES * static_cast<double>(iterations) / seconds / 1e9;

__attribute__((target("avx512f"))) double fma_gflops_512(long iterations) {
    ZV_FMA_LOOP(__m512, _mm512_fmadd_ps, _mm512_set1_ps, 16)
}

__attribute__((target("avx2,fma"))) double fma_gflops_256(long iterations) {
    ZV_FMA_LOOP(__m256, _mm256_fmadd_ps, _mm256_set1_ps, 8)
}

// One core's single-precision FMA peak in GFLOPS with this vector width: the best of a few
// short runs, so that a moment of sharing the core does not lower it.
double fma_peak(KernelIsa isa) {
    double best = 0;
    for (int run = 0; run < 5; ++run)
        best = std::max(best, isa == KernelIsa::avx512 ? fma_gflops_512(2'000'000)
                                                        : fma_gflops_256(2'000'000));
    return best;
}

// The outputs the trackers read of each model; all of them with `all_outputs`.
zv::tflite::Interpreter load(const char* folder, const char* name, int threads,
                             KernelIsa kernels, bool all_outputs = false) {
    const bool pose_landmarks = std::string(name) == "pose_landmark_full" && !all_outputs;
    zv::tflite::Interpreter net(zv::test::source_dir() / "data" / "ml_models" / folder /
                                    (std::string(name) + ".tflite"),
                                threads, kernels,
                                pose_landmarks ? zv::pose::kLandmarkModelOutputs
                                               : std::vector<std::string>{});
    std::fill_n(net.input(0), net.input_info(0).element_count(), 0.5f);
    net.invoke();
    return net;
}

double peak_of(KernelIsa kernels) {
    const KernelIsa width = kernels == KernelIsa::none ? zv::tflite::best_kernel_isa() : kernels;
    return width == KernelIsa::none ? 0 : fma_peak(width);
}

void run(benchmark::State& state, const char* folder, const char* name,
         bool all_outputs = false) {
    const auto kernels = static_cast<KernelIsa>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    if (kernels > zv::tflite::best_kernel_isa()) {
        state.SkipWithError("the processor lacks these instructions");
        return;
    }
    auto net = load(folder, name, threads, kernels, all_outputs);
    const double peak = peak_of(kernels);
    std::vector<double> seconds;
    for (auto _ : state) {
        const double cpu = thread_seconds();
        const auto wall = std::chrono::steady_clock::now();
        net.invoke();
        seconds.push_back(threads == 1 ? thread_seconds() - cpu
                                       : std::chrono::duration<double>(
                                             std::chrono::steady_clock::now() - wall)
                                             .count());
        benchmark::DoNotOptimize(net.output(0)[0]);
    }
    const double gflop = net.convolution_flops() / 1e9;
    const double time = median(seconds);
    state.counters["GFLOP"] = gflop;
    state.counters["ms"] = time * 1e3;
    state.counters["peak_GFLOPS"] = peak;
    const double best = *std::min_element(seconds.begin(), seconds.end());
    state.counters["ms_best"] = best * 1e3;
    if (peak > 0) {
        state.counters["efficiency_%"] = 100 * gflop / time / (peak * threads);
        state.counters["efficiency_best_%"] = 100 * gflop / best / (peak * threads);
    }
}

void profile(benchmark::State& state, const char* folder, const char* name) {
    const auto kernels = static_cast<KernelIsa>(state.range(0));
    if (kernels > zv::tflite::best_kernel_isa()) {
        state.SkipWithError("the processor lacks these instructions");
        return;
    }
    auto net = load(folder, name, 1, kernels);
    const double peak = peak_of(kernels);
    const auto steps = net.steps();
    std::vector<std::vector<double>> seconds(steps.size());
    for (auto _ : state) {
        double last = thread_seconds();
        net.invoke([&](std::size_t step) {
            const double now = thread_seconds();
            seconds[step].push_back(now - last);
            last = now;
        });
    }
    struct Row {
        double ms, best_ms, gflop, above_ms;
        std::size_t step;
    };
    std::vector<Row> rows;
    double total = 0, total_best = 0, total_above = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double ms = median(seconds[i]) * 1e3;
        const double best = *std::min_element(seconds[i].begin(), seconds[i].end()) * 1e3;
        const double at_peak = peak > 0 ? steps[i].flops / peak / 1e6 : 0;
        rows.push_back({ms, best, steps[i].flops / 1e9, ms - at_peak, i});
        total += ms, total_best += best, total_above += ms - at_peak;
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.above_ms > b.above_ms; });
    std::fprintf(stderr, "\n%s, kernels %d, peak %.0f GFLOPS: %.2f ms (fastest per step %.2f), %.2f ms above peak\n",
                 name, static_cast<int>(kernels), peak, total, total_best, total_above);
    std::fprintf(stderr, "%5s %8s %8s %8s %6s %8s  %s\n", "step", "ms", "best", "GFLOP", "eff_%", "above", "what");
    for (const Row& r : rows)
        std::fprintf(stderr, "%5zu %8.3f %8.3f %8.4f %6.1f %8.3f  %s\n", r.step, r.ms, r.best_ms, r.gflop,
                     r.ms > 0 && peak > 0 ? 100 * r.gflop / r.ms * 1e3 / peak : 0.0, r.above_ms,
                     steps[r.step].label.c_str());
    state.counters["ms"] = total;
    state.counters["ms_best_steps"] = total_best;
}

void BM_HandLandmarkFull(benchmark::State& s) { run(s, "hand", "hand_landmark_full"); }
void BM_PalmDetectionFull(benchmark::State& s) { run(s, "hand", "palm_detection_full"); }
void BM_PoseDetection(benchmark::State& s) { run(s, "body", "pose_detection"); }
void BM_PoseLandmarkFull(benchmark::State& s) { run(s, "body", "pose_landmark_full"); }
void BM_PoseLandmarkFullAllOutputs(benchmark::State& s) {
    run(s, "body", "pose_landmark_full", true);
}

void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kernels", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int kernels : {2, 1, 0}) b->Args({kernels, 1});
    b->Args({2, 2});
}

BENCHMARK(BM_HandLandmarkFull)->Apply(arguments);
BENCHMARK(BM_PalmDetectionFull)->Apply(arguments);
BENCHMARK(BM_PoseDetection)->Apply(arguments);
BENCHMARK(BM_PoseLandmarkFull)->Apply(arguments);
BENCHMARK(BM_PoseLandmarkFullAllOutputs)->Apply(arguments);

void BM_ProfileHandLandmarkFull(benchmark::State& s) { profile(s, "hand", "hand_landmark_full"); }
void BM_ProfilePalmDetectionFull(benchmark::State& s) { profile(s, "hand", "palm_detection_full"); }
void BM_ProfilePoseDetection(benchmark::State& s) { profile(s, "body", "pose_detection"); }
void BM_ProfilePoseLandmarkFull(benchmark::State& s) { profile(s, "body", "pose_landmark_full"); }

void profile_arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kernels"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
    for (int kernels : {2, 1}) b->Args({kernels});
}

BENCHMARK(BM_ProfileHandLandmarkFull)->Apply(profile_arguments);
BENCHMARK(BM_ProfilePalmDetectionFull)->Apply(profile_arguments);
BENCHMARK(BM_ProfilePoseDetection)->Apply(profile_arguments);
BENCHMARK(BM_ProfilePoseLandmarkFull)->Apply(profile_arguments);

}  // namespace
