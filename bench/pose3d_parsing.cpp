// Per-frame cost of the 3D pose stage after the network: keypoint extraction and grouping plus
// 3D parsing, on the maps of a 640 x 480 frame (a 42 x 32 grid) with 1 and 5 people. OpenCV
// runs on one thread. Target: under 5 ms a frame.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "tests/support/pose_maps.h"

namespace {

void BM_ParsePoses(benchmark::State& state) {
    cv::setNumThreads(1);
    const int people = static_cast<int>(state.range(0));
    const auto maps = zv::test::people_maps(people);
    for (auto _ : state) {
        auto poses = zv::pose3d_modules::parse_poses(maps, 256.0 / 480, 8, 512);
        if (poses.first.rows != people) state.SkipWithError("wrong number of people");
        benchmark::DoNotOptimize(poses);
    }
}
BENCHMARK(BM_ParsePoses)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
