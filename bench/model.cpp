// Frame cost of the pipeline itself: fake detectors that report ready-made primitive states,
// 20 gesture definitions and 10 events, with one and with two modules loaded.
#include <benchmark/benchmark.h>

#include "scripts/core/model.h"

namespace {

using namespace zv;

// Measures Model::process_frame with detection replaced by arithmetic on a frame counter. A
// detector writes landmarks named p0 to p9, a position reads them back as primitive states, and
// gestures built from those states are passed to events that keep the ones held. This count is
// shared by the detector and the gesture definitions, so each name a definition uses is one the
// detector reports.
constexpr int kPrimitives = 10;

// States travel as landmarks named after the primitives: [1] true, [0] false.
class BenchPosition : public Position {
public:
    BenchPosition(const LandmarkMapPtr& map, const UsedPrimitives& used) : map_(map), used_(used) {}
    // There are three outcomes: a missing map or landmark gives nullopt, which differs from a
    // known false (first coordinate 0).
    PrimitiveState get_primitive(const std::string& name) const override {
        if (!map_) return std::nullopt;
        const Coords* c = map_->get(name);
        if (!c) return std::nullopt;
        return (*c)[0] != 0.0;
    }
    const Coords* get_landmark(const std::string& name) const override { return map_ ? map_->get(name) : nullptr; }
    const NameSet& get_primitives_names() const override { return *used_; }

private:
    LandmarkMapPtr map_;
    UsedPrimitives used_;
};

// Primitive i flips every i + 2 frames, so a few primitives change in each frame.
class BenchDetector : public LandmarkDetector {
public:
    explicit BenchDetector(NameSet parts) : parts_(std::move(parts)) {
        for (int i = 0; i < kPrimitives; ++i) names_.push_back("p" + std::to_string(i));
    }
    // The image is ignored. The counter rises before use, so the first frame is 1; with integer
    // division, p0 reads 0, 1, 1, 0 over frames 1 to 4. Each part gets the same values.
    void get_raw_data(RawData& raw, const cv::Mat&) override {
        ++frame_;
        for (const auto& part : parts_)
            for (int i = 0; i < kPrimitives; ++i)
                raw.add_landmark(part, names_[i], Coords{double((frame_ / (i + 2)) % 2), 0.5, 0.5});
    }

private:
    NameSet parts_;
    std::vector<std::string> names_;
    long frame_ = 0;
};

class BenchEvent : public GestureEvent {
public:
    explicit BenchEvent(NameSet gestures) : GestureEvent(std::move(gestures), {}, {}) {}
    void set_trigger_functions(const TriggerFunctions&) override {}
    void set_bodypart_names(const BodypartNames&) override {}
    void update() override {
        for (const auto& g : held_) benchmark::DoNotOptimize(g->get_frames_held());
    }
    bool get_state() override { return !held_.empty(); }
    // Gestures outside the names given at construction are filtered out here, so update() walks
    // only this event's own.
    void notify_gesture_activated(const GesturePtr& g) override {
        if (_gesture_types.count(g->get_name())) held_.insert(g);
    }
    void notify_gesture_deactivated(const GesturePtr& g) override { held_.erase(g); }

private:
    GestureSet held_;
};

ModuleKind& kind(const std::string& name, NameSet parts) {
    // Static storage keeps the returned reference valid after the call, and adding a second kind
    // to a std::map does not move the first. A repeated name overwrites its entry in place.
    static std::map<std::string, ModuleKind> kinds;
    ModuleKind& k = kinds[name];
    k.name = name;
    k.tracker_names = parts;
    k.position_class = position_class<BenchPosition>();
    k.landmark_detector_class = [parts] { return std::make_unique<BenchDetector>(parts); };
    k.gesture_class = [](const std::string& n, PositionChecker c, PositionTrackerPtr t) -> GesturePtr {
        return std::make_shared<Gesture>(n, std::move(c), std::move(t), 20);
    };
    return k;
}

void BM_ProcessFrame(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    Model model;
    std::vector<std::string> names = {"hand", "head"};
    model.add_module("hand", std::make_shared<Module>(kind("hand", {"Left", "Right"})));
    if (modules == 2) model.add_module("head", std::make_shared<Module>(kind("head", {"head"})));
    // 20 definitions of two or three primitives each, spread over the loaded modules.
    for (int g = 0; g < 20; ++g) {
        // For g = 3 this gives p3 true and p0 false (10 % 10, odd g), then p8 false from the line
        // below.
        PrimitiveSet prims{{"p" + std::to_string(g % kPrimitives), true},
                           {"p" + std::to_string((g * 3 + 1) % kPrimitives), g % 2 == 0}};
        if (g % 3 == 0) prims.insert({"p" + std::to_string((g + 5) % kPrimitives), false});
        // With one module the index stays 0; with two, even gestures go to hand and odd ones to
        // head, so each event's pair spans both.
        model.add_gesture(names[g % modules], "g" + std::to_string(g), prims);
    }
    EventMap events;
    for (int e = 0; e < 10; ++e)
        events.emplace_back("e" + std::to_string(e),
                            std::make_shared<BenchEvent>(NameSet{"g" + std::to_string(2 * e), "g" + std::to_string(2 * e + 1)}));
    model.switch_events({}, events);
    cv::Mat frame(side * 3 / 4, side, CV_8UC3, cv::Scalar(10, 20, 30));
    for (int i = 0; i < 50; ++i) model.process_frame(frame);  // warm up
    for (auto _ : state) benchmark::DoNotOptimize(model.process_frame(frame));
    // Read once after the loop, so it is the count at the last frame, not an average.
    state.counters["active_gestures"] = static_cast<double>(model.active_gestures().size());
}

// Arguments: modules loaded, image width (a 4:3 frame).
BENCHMARK(BM_ProcessFrame)->Args({1, 64})->Args({2, 64})->Args({1, 640})->Args({2, 640})->UseRealTime();

}  // namespace
