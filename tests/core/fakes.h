#pragma once
// Small module kinds, positions, gestures and events for driving the pipeline by hand.
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scripts/core/gesture_event.h"
#include "scripts/core/module.h"

namespace zv::test {

// A primitive's state travels as a landmark of the same name: [1] true, [0] false; a landmark
// without coordinates, or none at all, leaves the primitive uncalculated.
class FakePosition : public Position {
public:
    FakePosition(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives);
    PrimitiveState get_primitive(const std::string& name) const override;
    const Coords* get_landmark(const std::string& name) const override;
    const NameSet& get_primitives_names() const override { return names_; }

private:
    LandmarkMapPtr map_;
    NameSet names_;
};

// What the fake detectors report in the next frame: body part -> primitive -> state.
struct Feed {
    std::map<std::string, std::map<std::string, bool>> parts;
    int runs = 0;
    bool fail = false;  // the detector throws
    std::thread::id thread;          // where the detector last ran
    const uchar* image = nullptr;    // the pixels it was given
};

// A kind whose detector copies `feed` into the frame. The caller keeps `feed` alive.
std::unique_ptr<ModuleKind> make_kind(const std::string& name, NameSet trackers, Feed* feed);

// An ordered log of what the pipeline called, shared by the recording gestures and events.
using Log = std::vector<std::string>;

// A gesture kind that logs its updates.
GestureClass logging_gesture_class(Log* log);

// An event that keeps every gesture of its types, is active while it holds one, and logs.
class RecordingEvent : public GestureEvent {
public:
    RecordingEvent(std::string label, NameSet gesture_types, Log* log);
    void set_trigger_functions(const TriggerFunctions&) override {}
    void set_bodypart_names(const BodypartNames&) override {}
    void set_up() override;
    void update() override;
    bool get_state() override;
    void force_deactivate() override;
    void notify_gesture_activated(const GesturePtr& gesture) override;
    void notify_gesture_deactivated(const GesturePtr& gesture) override;

    std::string label;
    Log* log;
    GestureSet held;
    std::vector<std::pair<int64_t, size_t>> seen_at_activation;  // frames held, stored
    bool drop_after_update = false;  // the state turns false in its own update
    bool fail_release = false;       // force_deactivate raises "<label> cannot let go" once it has logged
    int updates = 0;
};

}  // namespace zv::test
