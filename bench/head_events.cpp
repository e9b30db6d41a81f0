// The head and speech events' per-frame update, and what a nose-box-mode frame costs on top of
// the face detector: both on the same real frames, alternately, so that the machine's load
// weighs on both alike.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>

#include "scripts/core/gesture.h"
#include "scripts/core/model.h"
#include "scripts/gesture_events/gesture_events.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_module.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"

namespace {

using namespace zv;

// The shipped settings, with a nose box the benchmark's nose points lie outside of.
test::TempDataFolder& data() {
    static test::TempDataFolder folder;
    static const bool ready = [] {
        folder.copy_shipped("config.json");
        folder.add_empty_speech_model();
        Config().get_editor().update("events/mouth_events/trigger_count", 1000000000);
        return true;
    }();
    (void)ready;
    return folder;
}

class NosePosition : public Position {
public:
    NosePosition(const LandmarkMapPtr& map, const UsedPrimitives&) : map_(map) {}
    const Coords* get_landmark(const std::string& name) const override { return map_ ? map_->get(name) : nullptr; }
    const NameSet& get_primitives_names() const override {
        static const NameSet none;
        return none;
    }

private:
    LandmarkMapPtr map_;
};

// One event of a type, its triggers bound to nothing, every gesture it listens to held (on the
// part of its role) with a nose point up and to the right of the box.
void BM_EventUpdate(benchmark::State& state, const char* type, Value args) {
    data();
    SimpleGestureEventPtr event = GestureEvents::get_event(type).build(args);
    TriggerFunctions funcs;
    for (const auto& trigger : event->get_event_trigger_types()) funcs.emplace_back(trigger, [](const TriggerArgs&) {});
    event->set_trigger_functions(funcs);
    BodypartNames roles;
    for (const auto& role : event->get_bodypart_types()) roles[role] = role;
    event->set_bodypart_names(roles);

    std::vector<GesturePtr> held;
    for (const auto& [role, slots] : event->get_gesture_slots()) {
        auto tracker = std::make_shared<PositionTracker>(role, position_class<NosePosition>());
        RawData raw;
        raw.add_landmark(role, "nose_point", Coords{0.8, 0.2});
        tracker->update(raw);
        for (const auto& [name, gesture] : slots) {
            held.push_back(std::make_shared<Gesture>(name, [](const Position*) { return true; }, tracker, 20));
            held.back()->update();
            held.back()->update();
            held.back()->update();
            event->notify_gesture_activated(held.back());
        }
    }
    if (!event->get_state()) state.SkipWithError("the event is not active");
    for (auto _ : state) event->update();
}
BENCHMARK_CAPTURE(BM_EventUpdate, Smiling, "SmilingEvent", Value::dict());
BENCHMARK_CAPTURE(BM_EventUpdate, Speech, "SpeechEvent", Value::dict({{"phrase", "paste"}}));
BENCHMARK_CAPTURE(BM_EventUpdate, SpeechHotkeys, "SpeechEvent",
                  Value::dict({{"phrase", "paste"}, {"hotkey_combo", Value::list({"ctrl", "v"})}}));
BENCHMARK_CAPTURE(BM_EventUpdate, MoveNoseBox, "MoveNoseBoxEvent", Value::dict({{"phrase", "centre"}}));
BENCHMARK_CAPTURE(BM_EventUpdate, NoseTracking, "NoseTrackingEvent", Value::dict());
BENCHMARK_CAPTURE(BM_EventUpdate, NoseDirection, "NoseDirectionTrackingEvent", Value::dict());
BENCHMARK_CAPTURE(BM_EventUpdate, NoseDirectionNoseBox, "NoseDirectionTrackingEventNoseBox", Value::dict());
BENCHMARK_CAPTURE(BM_EventUpdate, NoseScroll, "NoseScrollEvent", Value::dict());
BENCHMARK_CAPTURE(BM_EventUpdate, NoseZoom, "NoseZoomEvent", Value::dict());

const char* kGestures = R"({"head": {"nose_position_gesture": {"nose_point": true},
    "nose_right_gesture": {"nose_right": true}, "nose_left_gesture": {"nose_left": true},
    "nose_up_gesture": {"nose_up": true}, "nose_down_gesture": {"nose_down": true}}})";
const char* kEvents = R"({"nose_box_pointer": {"type": "NoseDirectionTrackingEventNoseBox", "args": {},
    "bodypart_names_to_type": {"head": "head"},
    "triggers": {"move": ["DesktopMouse", "move_cursor_relative"], "nose_box": ["NoseBox", "show_nose_box"],
                 "remove_nose_box": ["NoseBox", "remove_nose_box"]}}})";
const char* kModes = R"({"modes": {"nose_box": ["nose_box_pointer"]}, "iteration_order": {},
    "current_mode": "nose_box"})";

// A face photo at 0.75 scale moving across a grey 640 x 480 frame, outside the box most of the time.
std::vector<cv::Mat> face_frames() {
    cv::Mat face = test::sample_image("face_swapped.jpg");
    cv::resize(face, face, cv::Size(), 0.75, 0.75);
    std::vector<cv::Mat> frames;
    for (int x = 0; x <= 400; x += 50) {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        face.copyTo(frame(cv::Rect(x, 120, face.cols, face.rows)));
        frames.push_back(frame);
    }
    return frames;
}

// The nose-box mode's model on the benchmark folder, with whatever head kind is registered.
struct NoseBoxMode {
    ~NoseBoxMode() { controller.close(); }
    static bool write_files() {
        test::TempDataFolder& folder = data();
        folder.write("gestures.json", kGestures);
        folder.write("events.json", kEvents);
        folder.write("mode_controller.json", kModes);
        return true;
    }
    bool files = write_files();  // before the controller reads them
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{os};
    View view{View::Settings{480, 640, "bench"}, true, true};
    Model model;
    ModeController controller{model, &view};
};

// Per frame, the face detector alone and the whole model in the nose-box mode (head module,
// positions, gestures, the event and its handlers) on the same frame, in turns first and second.
// The counters are the averages; "overhead_ms" is what the mode adds to the detector.
void BM_NoseBoxModeFrame(benchmark::State& state) {
    data();
    load_package();
    NoseBoxMode mode;
    HeadLandmarkDetector detector;
    const std::vector<cv::Mat> frames = face_frames();
    for (const auto& f : frames) mode.model.process_frame(f);  // warm up

    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    double detector_s = 0, model_s = 0;
    size_t i = 0;
    for (auto _ : state) {
        const cv::Mat& frame = frames[i % frames.size()];
        const bool detector_first = (i++ / frames.size()) % 2 == 0;
        RawData raw;
        const auto t0 = Clock::now();
        if (detector_first) detector.get_raw_data(raw, frame);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(mode.model.process_frame(frame));
        const auto t2 = Clock::now();
        if (!detector_first) detector.get_raw_data(raw, frame);
        const auto t3 = Clock::now();
        detector_s += seconds(t0, t1) + seconds(t2, t3);
        model_s += seconds(t1, t2);
        if (i % 64 == 0) {
            state.PauseTiming();
            mode.os->clear();
            state.ResumeTiming();
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["detector_ms"] = detector_s / n * 1e3;
    state.counters["model_ms"] = model_s / n * 1e3;
    state.counters["overhead_ms"] = (model_s - detector_s) / n * 1e3;
}
BENCHMARK(BM_NoseBoxModeFrame)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Hands out the landmarks the real detector found in the benchmark's frames, in their order.
class ReplayDetector : public LandmarkDetector {
public:
    ReplayDetector() {
        HeadLandmarkDetector detector;
        for (const auto& frame : face_frames()) {
            RawData raw;
            detector.get_raw_data(raw, frame);
            frames_.push_back(raw.get_data("head"));
        }
    }
    void get_raw_data(RawData& raw_data, const cv::Mat&) override {
        const LandmarkMapPtr& landmarks = frames_[next_++ % frames_.size()];
        if (!landmarks) return;
        for (const auto& entry : *landmarks) raw_data.add_landmark("head", entry.name, entry.coordinates);
    }

private:
    std::vector<LandmarkMapPtr> frames_;
    size_t next_ = 0;
};

// The same mode with the detector's work done beforehand: what the mode costs a frame beyond
// finding the face, measured on its own.
void BM_NoseBoxModeFrameWithoutDetection(benchmark::State& state) {
    data();
    load_package();
    ModuleKind replay = HeadModule::kind();
    replay.landmark_detector_class = landmark_detector_class<ReplayDetector>();
    replay.module_class = nullptr;  // a module of this kind, not of the real one
    register_module_kind("head", replay);
    {
        NoseBoxMode mode;
        const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        size_t i = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(mode.model.process_frame(frame));
            if (++i % 64 == 0) {
                state.PauseTiming();
                mode.os->clear();
                state.ResumeTiming();
            }
        }
    }
    register_module_kind("head", HeadModule::kind());
}
BENCHMARK(BM_NoseBoxModeFrameWithoutDetection)->Unit(benchmark::kMicrosecond);

}  // namespace
