// The body module's cost on top of the pose tracker, and its pieces: classification, a
// full-pose position with the ten shipped triggers, and the one-time pre-initialisation.
// Frames: vtest.avi 170-229, mirrored (a person walks through them).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/body_module/body_module.h"
#include "scripts/body_module/body_position.h"
#include "tests/support/paths.h"

namespace {

using namespace zv;

// The video is decoded once, on the first call, and kept for the process. The benchmarks that time
// frames call this before their loop, so that decoding stays out of the measured time.
const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> list = [] {
        std::vector<cv::Mat> out;
        cv::VideoCapture video(test::opencv_sample("vtest.avi").string());
        cv::Mat frame;
        for (int i = 0; i < 230 && video.read(frame); ++i) {
            if (i < 170) continue;
            // Declared inside the loop because copying a cv::Mat shares its pixels: one Mat reused
            // for all the flips would leave each list entry showing the last frame.
            cv::Mat mirrored;
            cv::flip(frame, mirrored, 1);
            out.push_back(mirrored);
        }
        return out;
    }();
    return list;
}

// The pre-initialisation says what it loaded; benchmarks keep quiet.
template <class Fn>
void quietly(Fn fn) {
    // The text is still formatted into the sink, so inside a timed loop that work counts towards
    // the result.
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    fn();
    std::cout.rdbuf(old);
}

// The benchmark library may call a benchmark function several times while it settles on an
// iteration count; the static makes the loading happen once per process all the same.
void set_up_body() {
    static const bool done = [] {
        BodyPosition::load_class_config();
        quietly([] { BodyModule::kind().pre_initialize(); });
        return true;
    }();
    (void)done;
}

void report_peak_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the division. It is the peak of the whole process and
    // never falls, so it includes benchmarks that ran earlier; filter to one benchmark to get its
    // own figure.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PoseTrackerAlone(benchmark::State& state) {
    PoseTrackerOptions options;
    options.min_detection_confidence = options.min_tracking_confidence = 0.6;
    PoseTracker tracker(options);
    frames();
    size_t i = 0;
    for (auto _ : state) {
        // The index wraps, so with 60 frames call 60 shows frame 0 again and the person jumps
        // back. BM_BodyModuleFrame steps through the same frames in the same order, which keeps
        // the two times comparable.
        auto pose = tracker.process(frames()[i++ % frames().size()], ColorOrder::BGR);
        benchmark::DoNotOptimize(pose);
    }
    report_peak_memory(state);
}

void BM_BodyModuleFrame(benchmark::State& state) {
    set_up_body();
    ModulePtr module = BodyModule::kind().create();
    quietly([&] {
        // Each gesture needs a single primitive to be true, e.g. "walking_left_state" needs
        // "walking_left".
        for (const char* state_name : {"walking_left", "walking_right", "idle"})
            module->add_gesture(std::string(state_name) + "_state", {Primitive(state_name, true)});
        for (const std::string& trigger : BodyPosition::extremity_primitives())
            module->add_gesture(trigger + "_extremity", {Primitive(trigger, true)});
    });
    frames();
    size_t i = 0;
    for (auto _ : state) {
        RawData raw;
        GestureList gestures;
        quietly([&] { gestures = module->update_and_get_activated_gestures(raw, frames()[i++ % frames().size()]); });
        benchmark::DoNotOptimize(gestures);
    }
    report_peak_memory(state);
}

// The detector's landmarks of the first frame with a full pose.
LandmarkMapPtr full_pose() {
    // The search runs once, from the first frame on; if it throws, the static stays unset and the
    // next call searches again.
    static const LandmarkMapPtr body = [] {
        BodyLandmarkDetector detector;
        for (const cv::Mat& frame : frames()) {
            RawData raw;
            detector.get_raw_data(raw, frame);
            if (LandmarkMapPtr b = raw.get_data("body"); b && b->size() == 38) return b;
        }
        throw std::runtime_error("no full pose in the frames");
    }();
    return body;
}

void BM_Classification(benchmark::State& state) {
    set_up_body();
    // Converted before the loop, so only the classification is timed.
    const LandmarkArray pose = BodyPosition::_convert_data_to_numpy_arr(*full_pose());
    for (auto _ : state) {
        auto votes = (*BodyPosition::pose_classification)(pose);
        benchmark::DoNotOptimize(votes);
    }
}

void BM_FullPosePositionTenTriggers(benchmark::State& state) {
    set_up_body();
    // A copy, so the walking names added below don't count in the "triggers" counter.
    NameSet used = BodyPosition::extremity_primitives();
    used.insert({"walking_left", "walking_right"});
    const UsedPrimitives shared = std::make_shared<const NameSet>(used);
    const LandmarkMapPtr body = full_pose();
    state.counters["triggers"] = static_cast<double>(BodyPosition::extremity_primitives().size());
    for (auto _ : state) {
        BodyPosition position(body, shared);
        benchmark::DoNotOptimize(position.get_primitive("idle"));
    }
}

void BM_PreInitialisation(benchmark::State& state) {
    set_up_body();
    // Set-up has already pre-initialised the module, so these passes time repeats in a warm
    // process.
    for (auto _ : state) quietly([] { BodyModule::_do_pre_initialization(); });
    report_peak_memory(state);
}

// Wall-clock time also covers work done on other threads, which the main thread's CPU time would
// miss.
BENCHMARK(BM_PoseTrackerAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BodyModuleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Classification)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPosePositionTenTriggers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreInitialisation)->Unit(benchmark::kMillisecond);

}  // namespace
