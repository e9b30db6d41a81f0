// One whole 640 x 480 frame in a shipped mode: detection, the module and event pipeline, the
// handlers (on the recording backend, so no X server is needed) and the overlay drawing of the
// preview window, over the recording of that mode's end-to-end test (the voice mode: the hand
// recording, as it holds the hand gesture to the next mode, with the recogniser's model loaded
// and no microphone; bench_speech_engine times the recogniser's own blocks). Reports the median and the
// 95th percentile of the frame times, per thread count of the model runner (ZELVORA_NN_THREADS),
// and the peak resident memory of the process: run one mode per process (--benchmark_filter)
// for a peak of its own. The cpu_ figures are the process's CPU time per frame (all threads,
// spinning included, and the speech recogniser's where it listens): on a machine shared with
// other work they move less than the wall times. The peak holds the decoded recording too
// (recording_MB). head_mouse_without_speech_model runs head_mouse with a recogniser whose engine
// loads no model: the mode's peak without the recogniser's share.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/core/model.h"
#include "scripts/hand_module/hand_landmark_detector.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/os.h"
#include "scripts/platform/recording_os.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/text_writer.h"
#include "scripts/tools/view.h"
#include "tests/support/body_video.h"
#include "tests/support/data_folder.h"
#include "tests/support/face_video.h"
#include "tests/support/hand_video.h"
#include "tests/support/paths.h"
#include "tests/support/speech_recogniser.h"

namespace {

namespace fs = std::filesystem;

// Hears nothing and holds no model.
class DeafEngine : public zv::SpeechEngine {
public:
    bool accept_waveform(const short*, size_t) override { return false; }
    std::string result() override { return R"({"text": ""})"; }
    std::string partial_result() override { return R"({"partial": ""})"; }
    std::string dictated() override { return ""; }
    bool in_speech() const override { return false; }
    void reset() override {}
    void set_commands(const std::vector<std::string>&) override {}
    void set_dictation(bool) override {}
    void check_command(const std::string&) override {}
};

enum class Speech { model, no_model };

void BM_ModeFrame(benchmark::State& state, const std::string& mode,
                  const std::function<std::vector<cv::Mat>()>& recording, Speech speech = Speech::model) {
    const std::vector<cv::Mat> video = recording();
    if (video.empty()) {
        state.SkipWithError("opencv-doc samples are missing");
        return;
    }
    setenv("ZELVORA_NN_THREADS", std::to_string(state.range(0)).c_str(), 1);
    // A writable copy of the shipped data files (the mode controller saves the current mode),
    // using the shipped model files.
    zv::test::TempDataFolder data;
    data.copy_shipped_files();
    data.link_speech_model();
    for (const auto& models : fs::directory_iterator(zv::test::source_dir() / "data" / "ml_models"))
        if (!fs::exists(data.path() / "ml_models" / models.path().filename()))
            data.link_models(models.path().filename().string());
    zv::load_package();
    if (speech == Speech::model) {
        zv::test::use_recogniser_without_microphone();
    } else {
        zv::set_recogniser_factory([] {
            return std::make_shared<zv::Ask_QOLA>(std::make_unique<zv::test::NoMicrophone>(),
                                                  [](int) { return std::make_unique<DeafEngine>(); });
        });
    }
    zv::platform::ScopedOS scoped(std::make_shared<zv::platform::RecordingOS>());
    {
        zv::View view(zv::View::Settings::from_config(), true, true);
        zv::Model model;
        zv::ModeController controller(model, &view);
        controller.set_next_mode(mode);
        controller.change_mode_if_needed();
        // A refused switch (a model file missing, say) would leave the mode before it measured.
        if (controller.get_current_mode() != mode)
            state.SkipWithError(("could not switch to the mode " + mode).c_str());
        std::vector<double> times, cpu_times;
        size_t next = 0;
        for (auto _ : state) {
            cv::Mat frame = video[next++ % video.size()].clone();
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = zv::bench::process_seconds();
            controller.change_mode_if_needed();
            model.process_frame(frame);
            view.update_display(frame);
            cpu_times.push_back((zv::bench::process_seconds() - cpu_start) * 1e3);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        controller.close();
        zv::set_recogniser_factory(nullptr);
        if (times.empty()) return;
        state.counters["median_ms"] = zv::bench::percentile(times, 0.5);
        state.counters["p95_ms"] = zv::bench::percentile(times, 0.95);
        state.counters["cpu_median_ms"] = zv::bench::percentile(cpu_times, 0.5);
        state.counters["cpu_p95_ms"] = zv::bench::percentile(cpu_times, 0.95);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    double bytes = 0;
    std::set<const uchar*> counted;  // frames shown more than once share their pixels
    for (const cv::Mat& frame : video)
        if (counted.insert(frame.datastart).second) bytes += static_cast<double>(frame.dataend - frame.datastart);
    state.counters["recording_MB"] = bytes / (1024.0 * 1024.0);
}

std::vector<cv::Mat> hands() { return zv::test::hand_video().frames; }

// The pose tracker behind the body module's detector, kept in reach for its trace.
class TracedPose : public zv::BodyPoseSource {
public:
    TracedPose() : tracker(zv::body_tracker_options()) {}
    std::optional<std::vector<zv::PoseLandmark>> process(const cv::Mat& bgr) override {
        return tracker.process(bgr, zv::ColorOrder::BGR);
    }
    zv::PoseTracker tracker;
};

// The walking mode's two detectors apart, on its recording and with the shipped settings: the
// body module's (pose tracker) and the hand module's, which the mode loads for its hand gesture
// to the next mode. Thread CPU time per frame of each, and per frame how often each model ran.
void BM_WalkingModules(benchmark::State& state) {
    const std::vector<cv::Mat> video = zv::test::body_video().frames;
    if (video.empty()) {
        state.SkipWithError("opencv-doc samples are missing");
        return;
    }
    setenv("ZELVORA_NN_THREADS", "1", 1);
    zv::test::TempDataFolder data;
    data.copy_shipped_files();
    data.link_models("body");
    data.link_models("hand");
    auto pose = std::make_unique<TracedPose>();
    TracedPose& traced = *pose;
    zv::BodyLandmarkDetector body(std::move(pose));
    zv::HandLandmarkDetector hand;
    std::vector<double> body_ms, hand_ms;
    double pose_detector = 0, hand_landmarks = 0, palm_detector = 0;
    size_t next = 0;
    for (auto _ : state) {
        const cv::Mat& frame = video[next++ % video.size()];
        zv::RawData body_data, hand_data;
        const double start = zv::bench::thread_seconds();
        body.get_raw_data(body_data, frame);
        const double between = zv::bench::thread_seconds();
        hand.get_raw_data(hand_data, frame);
        hand_ms.push_back((zv::bench::thread_seconds() - between) * 1e3);
        body_ms.push_back((between - start) * 1e3);
        pose_detector += traced.tracker.last_frame().detector_ran;
        hand_landmarks += static_cast<double>(hand.tracker().last_trace().rects.size());
        palm_detector += hand.tracker().last_trace().palm_detector_ran;
    }
    const double frames = static_cast<double>(body_ms.size());
    state.counters["body_median_ms"] = zv::bench::percentile(body_ms, 0.5);
    state.counters["hand_median_ms"] = zv::bench::percentile(hand_ms, 0.5);
    state.counters["pose_detector_per_frame"] = pose_detector / frames;
    state.counters["hand_landmarks_per_frame"] = hand_landmarks / frames;
    state.counters["palm_detector_per_frame"] = palm_detector / frames;
}

// 180 frames: about two passes over each recording.
BENCHMARK_CAPTURE(BM_ModeFrame, hand_mouse, "hand_mouse", hands)
    ->ArgName("threads")->Arg(1)->Arg(2)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModeFrame, hand_touch, "hand_touch", hands)
    ->ArgName("threads")->Arg(1)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModeFrame, hand_pen, "hand_pen", hands)
    ->ArgName("threads")->Arg(1)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModeFrame, head_mouse, "head_mouse", [] { return zv::test::face_video(1).frames; })
    ->ArgName("threads")->Arg(1)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModeFrame, head_mouse_without_speech_model, "head_mouse",
                  [] { return zv::test::face_video(1).frames; }, Speech::no_model)
    ->ArgName("threads")->Arg(1)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModeFrame, voice, "voice", hands)
    ->ArgName("threads")->Arg(1)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ModeFrame, walking, "walking", [] { return zv::test::body_video().frames; })
    ->ArgName("threads")->Arg(1)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkingModules)->Iterations(180)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
