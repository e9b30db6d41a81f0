// The hand module's per-hand work: building a position and its primitives from 18 landmarks,
// and writing a detected hand's landmarks into the frame.
#include <benchmark/benchmark.h>

#include "scripts/hand_module/hand_landmark_detector.h"
#include "scripts/hand_module/hand_position.h"

namespace {

// An open hand in fractions of the frame.
std::array<zv::HandLandmark, 21> open_hand() {
    const double p[21][3] = {
        {0.50, 0.80, 0.0},   {0.44, 0.75, -0.01}, {0.40, 0.70, -0.02}, {0.35, 0.62, -0.03}, {0.31, 0.56, -0.04},
        {0.44, 0.60, -0.01}, {0.42, 0.50, -0.02}, {0.41, 0.45, -0.03}, {0.40, 0.41, -0.04}, {0.50, 0.58, -0.01},
        {0.50, 0.48, -0.02}, {0.50, 0.42, -0.03}, {0.50, 0.38, -0.04}, {0.56, 0.60, -0.01}, {0.57, 0.50, -0.02},
        {0.57, 0.45, -0.03}, {0.57, 0.41, -0.04}, {0.61, 0.64, -0.01}, {0.62, 0.57, -0.02}, {0.63, 0.53, -0.03},
        {0.64, 0.50, -0.04}};
    std::array<zv::HandLandmark, 21> hand;
    for (size_t i = 0; i < 21; ++i) hand[i] = {p[i][0], p[i][1], p[i][2]};
    return hand;
}

zv::LandmarkMapPtr hand_landmarks() {
    zv::RawData raw_data;
    zv::HandLandmarkDetector::write_hand(raw_data, "Right", open_hand());
    return raw_data.get_data("Right");
}

const zv::HandSettings kSettings{0.1, 0.1, 0.1};

void BM_HandPositionAllPrimitives(benchmark::State& state) {
    const zv::LandmarkMapPtr landmarks = hand_landmarks();
    for (auto _ : state) {
        zv::HandPosition position(landmarks, nullptr, kSettings);
        benchmark::DoNotOptimize(position.get_primitive("index_pinched"));
    }
}
BENCHMARK(BM_HandPositionAllPrimitives)->Unit(benchmark::kMicrosecond);

void BM_HandPositionFewPrimitives(benchmark::State& state) {
    const zv::LandmarkMapPtr landmarks = hand_landmarks();
    auto used = std::make_shared<const zv::NameSet>(zv::NameSet{"index_pinched", "palm_facing_camera", "hand_closed"});
    for (auto _ : state) {
        zv::HandPosition position(landmarks, used, kSettings);
        benchmark::DoNotOptimize(position.get_primitive("index_pinched"));
    }
}
BENCHMARK(BM_HandPositionFewPrimitives)->Unit(benchmark::kMicrosecond);

// The primitives the hand modes use, each position built with the one before: a pinch under
// way is kept by the release ratio, and a pinch begins only on the finger clearly nearest the
// thumb (every finger's tip is measured against the thumb's).
void BM_HandPositionHandModesAfterPrevious(benchmark::State& state) {
    const zv::LandmarkMapPtr landmarks = hand_landmarks();
    auto used = std::make_shared<const zv::NameSet>(
        zv::NameSet{"palm_facing_camera", "index_pinched", "middle_pinched", "pinky_pinched", "index_stretched",
                    "middle_stretched", "ring_folded", "pinky_folded"});
    const zv::HandSettings band{0.1, 0.1, 0.1, 0.13};
    auto previous = std::make_shared<zv::HandPosition>(landmarks, used, band);
    for (auto _ : state) {
        auto position = std::make_shared<zv::HandPosition>(landmarks, used, band, previous.get());
        benchmark::DoNotOptimize(position->get_primitive("index_pinched"));
        previous = std::move(position);
    }
}
BENCHMARK(BM_HandPositionHandModesAfterPrevious)->Unit(benchmark::kMicrosecond);

// As the tracker builds it: settings read from config.json on every construction.
void BM_HandPositionWithSettingsFromConfig(benchmark::State& state) {
    const zv::LandmarkMapPtr landmarks = hand_landmarks();
    for (auto _ : state) {
        zv::HandPosition position(landmarks, nullptr);
        benchmark::DoNotOptimize(position.get_primitive("index_pinched"));
    }
}
BENCHMARK(BM_HandPositionWithSettingsFromConfig)->Unit(benchmark::kMicrosecond);

void BM_HandLandmarksIntoFrame(benchmark::State& state) {
    const auto hand = open_hand();
    for (auto _ : state) {
        zv::RawData raw_data;
        zv::HandLandmarkDetector::write_hand(raw_data, "Left", hand);
        benchmark::DoNotOptimize(raw_data);
    }
}
BENCHMARK(BM_HandLandmarksIntoFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
