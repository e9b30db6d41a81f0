/*
 * Supplies scripted doubles for driving the pipeline by hand. A detector turns the Feed's parts
 * into 1.0 or 0.0 landmarks, FakePosition reads them back as primitive states, and the gestures
 * and events append what happens to them to a Log. Feed and Log are held as plain pointers, so
 * they must outlive every object that writes to them.
 */
#include "tests/core/fakes.h"

#include "scripts/core/errors.h"

namespace zv::test {

FakePosition::FakePosition(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives)
    : map_(raw_data) {
    // A null set means no restriction, so the names come from the landmarks present; a set that is
    // given but empty leaves every primitive uncalculated.
    if (used_primitives) {
        names_ = *used_primitives;
    } else if (map_) {
        for (const auto& entry : *map_) names_.insert(entry.name);
    }
}

PrimitiveState FakePosition::get_primitive(const std::string& name) const {
    // A name outside names_ reads as uncalculated even when its landmark is in the map;
    // get_landmark applies no such filter.
    if (!map_ || !names_.count(name)) return std::nullopt;
    const Coords* c = map_->get(name);
    if (!c || c->empty()) return std::nullopt;
    return (*c)[0] != 0.0;
}

const Coords* FakePosition::get_landmark(const std::string& name) const { return map_ ? map_->get(name) : nullptr; }

namespace {
class FakeDetector : public LandmarkDetector {
public:
    explicit FakeDetector(Feed* feed) : feed_(feed) {}
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override {
        // Recorded before the throw below, so a failing run still counts and still shows its
        // thread and image.
        ++feed_->runs;
        feed_->thread = std::this_thread::get_id();
        // Only the address is kept, which does not keep the pixels alive.
        feed_->image = image.data;
        if (feed_->fail) throw RuntimeError({"detector failed"});
        for (const auto& [part, prims] : feed_->parts)
            for (const auto& [name, state] : prims) raw_data.add_landmark(part, name, Coords{state ? 1.0 : 0.0});
    }

private:
    Feed* feed_;
};

class LoggingGesture : public Gesture {
public:
    LoggingGesture(const std::string& name, PositionChecker checker, PositionTrackerPtr tracker, Log* log)
        : Gesture(name, std::move(checker), std::move(tracker)), log_(log) {}
    bool update() override {
        bool holds = Gesture::update();
        log_->push_back("gesture " + get_name() + (holds ? " holds" : " ends"));
        return holds;
    }

private:
    Log* log_;
};
}  // namespace

std::unique_ptr<ModuleKind> make_kind(const std::string& name, NameSet trackers, Feed* feed) {
    auto kind = std::make_unique<ModuleKind>();
    kind->name = name;
    kind->tracker_names = std::move(trackers);
    kind->position_class = position_class<FakePosition>();
    kind->landmark_detector_class = [feed]() -> std::unique_ptr<LandmarkDetector> {
        return std::make_unique<FakeDetector>(feed);
    };
    return kind;
}

GestureClass logging_gesture_class(Log* log) {
    return [log](const std::string& name, PositionChecker checker, PositionTrackerPtr tracker) -> GesturePtr {
        return std::make_shared<LoggingGesture>(name, std::move(checker), std::move(tracker), log);
    };
}

RecordingEvent::RecordingEvent(std::string label_, NameSet gesture_types, Log* log_)
    : GestureEvent(std::move(gesture_types), {}, {}), label(std::move(label_)), log(log_) {}

void RecordingEvent::set_up() { log->push_back("set_up " + label); }

void RecordingEvent::update() {
    ++updates;
    log->push_back("update " + label);
    if (drop_after_update) held.clear();
}

bool RecordingEvent::get_state() { return !held.empty(); }

void RecordingEvent::force_deactivate() {
    // Leaves held untouched, so get_state can still be true after this call.
    log->push_back("force_deactivate " + label);
    if (fail_release) throw RuntimeError({label + " cannot let go"});
}

void RecordingEvent::notify_gesture_activated(const GesturePtr& gesture) {
    log->push_back("activated " + label + " " + gesture->get_name());
    // Noted for every gesture announced, before the type check, so this list can grow while held
    // does not.
    seen_at_activation.emplace_back(gesture->get_frames_held(), gesture->get_frames_stored());
    if (_gesture_types.count(gesture->get_name())) held.insert(gesture);
}

void RecordingEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    log->push_back("deactivated " + label + " " + gesture->get_name());
    // Erases nothing if the gesture was of another type or drop_after_update has already cleared
    // it; the notice is logged either way.
    held.erase(gesture);
}

}  // namespace zv::test
