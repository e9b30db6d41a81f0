// One whole 640 x 480 frame in each shipped hand mode (mouse, touch, pen): hand detection, the
// module and event pipeline, the pointer handlers (on the recording backend, so no X server is
// needed) and the overlay drawing of the preview window, over the hand recording of the
// end-to-end test. Reports the median and the 95th percentile of the frame times, per mode and
// thread count of the model runner (ZELVORA_NN_THREADS), and the peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scripts/core/model.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/os.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/hand_video.h"
#include "tests/support/paths.h"

namespace {

namespace fs = std::filesystem;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

const char* const kModes[] = {"hand_mouse", "hand_touch", "hand_pen"};

void BM_HandModeFrame(benchmark::State& state) {
    const std::vector<cv::Mat> video = zv::test::hand_video().frames;
    if (video.empty()) {
        state.SkipWithError("opencv-doc hand images are missing");
        return;
    }
    const std::string mode = kModes[state.range(0)];
    state.SetLabel(mode);
    setenv("ZELVORA_NN_THREADS", std::to_string(state.range(1)).c_str(), 1);
    // A writable copy of the shipped data files (the mode controller saves the current mode),
    // using the shipped model files.
    zv::test::TempDataFolder data;
    for (const char* name : {"config.json", "events.json", "gestures.json", "mode_controller.json"})
        data.copy_shipped(name);
    data.add_empty_speech_model();
    fs::create_directory_symlink(zv::test::source_dir() / "data" / "ml_models" / "hand",
                                 data.path() / "ml_models" / "hand");
    zv::load_package();
    zv::platform::ScopedOS scoped(std::make_shared<zv::platform::RecordingOS>());
    {
        zv::View view(zv::View::Settings::from_config(), true, true);
        zv::Model model;
        zv::ModeController controller(model, &view);
        controller.set_next_mode(mode);
        controller.change_mode_if_needed();
        std::vector<double> times;
        size_t next = 0;
        for (auto _ : state) {
            cv::Mat frame = video[next++ % video.size()].clone();
            const auto start = std::chrono::steady_clock::now();
            controller.change_mode_if_needed();
            model.process_frame(frame);
            view.update_display(frame);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        controller.close();
        state.counters["median_ms"] = percentile(times, 0.5);
        state.counters["p95_ms"] = percentile(times, 0.95);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Two passes over the 90 frames of the video.
BENCHMARK(BM_HandModeFrame)
    ->ArgNames({"mode", "threads"})
    ->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 2})
    ->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
