// Per-frame cost of the eye detector's own work on a 640 x 480 frame, on the fake runtime whose
// networks answer at once: flip, planar conversions, crops and resizes, tensors, decoding and
// the landmarks. The 3D pose maps are a small grid with one person, so its parsing (measured
// in pose3d_parsing) adds little; BM_SmallPoseParsing gives that share. Target: under 1 ms.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>

#include "scripts/eye_module/eye_landmark_detector.h"
#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "tests/support/eye_networks.h"
#include "tests/support/paths.h"

namespace {

// One person of three keypoints on an 8 x 8 grid.
zv::pose3d_modules::InferenceResults small_person() {
    auto maps = zv::test::empty_pose_maps({8, 8});
    zv::test::draw_keypoint(maps, 1, {1, 1});
    zv::test::draw_keypoint(maps, 2, {4, 1});
    zv::test::draw_keypoint(maps, 5, {1, 4});
    zv::test::draw_limb(maps, 0, {1, 1}, {4, 1});
    zv::test::draw_limb(maps, 1, {1, 1}, {1, 4});
    maps.features = 0.1;
    maps.features(std::vector<cv::Range>{cv::Range(3, 6), cv::Range::all(), cv::Range::all()}) = 0.3;
    return maps;
}

void BM_EyeDetectorFrame(benchmark::State& state) {
    cv::setNumThreads(1);
    auto fake = std::make_shared<zv::test::FakeRuntime>();
    fake->keep_inputs = false;
    zv::inference::ScopedRuntime scoped(fake);
    auto scene = std::make_shared<zv::test::EyeScene>();
    scene->pose = small_person();
    zv::test::script_eye_networks(*fake, scene);
    std::cout.setstate(std::ios::failbit);  // the pose front end's start-up lines
    zv::EyeLandmarkDetector detector;
    std::cout.clear();
    cv::Mat frame;
    cv::resize(zv::test::sample_image("face_swapped.jpg"), frame, cv::Size(640, 480));
    for (auto _ : state) {
        zv::RawData raw;
        detector.get_raw_data(raw, frame);
        const auto* nose = raw.get_landmark("eye", "nose3D");
        if (!nose || nose->size() != 3 || !raw.get_landmark("eye", "eye_gaze")) state.SkipWithError("landmarks missing");
    }
}
BENCHMARK(BM_EyeDetectorFrame)->Unit(benchmark::kMicrosecond);

void BM_SmallPoseParsing(benchmark::State& state) {
    cv::setNumThreads(1);
    const auto maps = small_person();
    for (auto _ : state) benchmark::DoNotOptimize(zv::pose3d_modules::parse_poses(maps, 256.0 / 480, 8, 512));
}
BENCHMARK(BM_SmallPoseParsing)->Unit(benchmark::kMicrosecond);

}  // namespace
