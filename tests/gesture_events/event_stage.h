#pragma once
// A small stage for driving one event the way the model does: gestures on fake body parts,
// frames in the model's order, and every trigger call recorded as text.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripts/core/gesture.h"
#include "scripts/core/position.h"
#include "scripts/gesture_events/simple_gesture_event.h"
#include "scripts/tools/value.h"

namespace zv::test {

// Landmarks as given, no primitives.
class LandmarkPosition : public Position {
public:
    LandmarkPosition(const LandmarkMapPtr& raw_data, const UsedPrimitives&) : landmarks_(raw_data) {}
    const Coords* get_landmark(const std::string& name) const override {
        return landmarks_ ? landmarks_->get(name) : nullptr;
    }
    const NameSet& get_primitives_names() const override {
        static const NameSet none;
        return none;
    }

private:
    LandmarkMapPtr landmarks_;
};

using Landmarks = std::map<std::string, Coords>;

// Hand landmarks with the given palm height (wrist below middle_base) plus `extra`.
Landmarks hand(double palm_height, Landmarks extra = {});

// One tracker; `show` sets the landmarks its next frame reports (none: the body part unseen).
// Until `show` is called, the body part is seen, with no landmark an event reads.
class FakeBodyPart {
public:
    explicit FakeBodyPart(std::string name, double dropout_time = 0, double away_time = 0);
    void show(Landmarks landmarks);
    const PositionTrackerPtr& tracker() const { return tracker_; }
    // A new gesture of this body part (its definition always matches).
    GesturePtr gesture(const std::string& name, std::optional<size_t> max_pos_q_size = std::nullopt);
    void frame();  // moves the shown landmarks into the tracker

private:
    std::string name_;
    Landmarks shown_{{"seen", {1.0}}};
    PositionTrackerPtr tracker_;
};

// Records trigger calls as "name(arg, ...)" per frame.
class Recorder {
public:
    TriggerFunc func(const std::string& name);
    // Binds the named triggers through set_trigger_functions.
    void bind(SimpleGestureEvent& event, const std::vector<std::string>& names);
    std::vector<std::string> take();
    std::vector<std::string> calls;
};

// Drives one event in the model's order.
class Stage {
public:
    Stage(SimpleGestureEventPtr event, std::vector<FakeBodyPart*> parts);
    // Model's steps on adding the event: set_up, announce the gestures already active (held
    // across a mode switch), state.
    void add(const std::vector<GesturePtr>& already_active = {});
    // One frame: trackers, new gestures announced, gestures updated, ended ones announced,
    // then the event updated if active.
    void frame(const std::vector<GesturePtr>& begin = {}, const std::vector<GesturePtr>& end = {});
    void remove() { event_->force_deactivate(); }
    bool active() const { return active_; }

private:
    SimpleGestureEventPtr event_;
    std::vector<FakeBodyPart*> parts_;
    std::vector<GesturePtr> live_;
    bool active_ = false;
};

// Replaces one setting in memory (the path must exist).
void set_setting(const std::string& path, const Value& value);
// Takes the settings as they are now up into `part`, as a mode's take-up of saved settings does.
void take_up(const SettingsUser& part);
// Points the program at the test config (fresh from disk).
void load_test_config();

}  // namespace zv::test
