/*
 * Steps one gesture event frame by frame and keeps its trigger calls as text for comparison.
 * Landmarks set on a fake body part reach its tracker in the next frame, gestures are built on
 * that tracker, and the event hears of their begin and end before its own update. Stage::add must
 * come before the first Stage::frame, since it sets the event up. The stage holds plain pointers
 * to its body parts, so they must outlive it.
 */
#include "tests/gesture_events/event_stage.h"

#include <algorithm>

#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/paths.h"

namespace zv::test {

Landmarks hand(double palm_height, Landmarks extra) {
    Landmarks l{{"wrist", {0.5, 0.8, 0.0}}, {"middle_base", {0.5, 0.8 - palm_height, 0.0}}};
    // An extra landmark replaces a built one of the same name.
    for (auto& [k, v] : extra) l[k] = v;
    return l;
}

FakeBodyPart::FakeBodyPart(std::string name, double dropout_time, double away_time)
    : name_(std::move(name)),
      tracker_(std::make_shared<PositionTracker>(name_, position_class<LandmarkPosition>(), dropout_time, away_time)) {}

void FakeBodyPart::show(Landmarks landmarks) { shown_ = std::move(landmarks); }

GesturePtr FakeBodyPart::gesture(const std::string& name, std::optional<size_t> max_pos_q_size) {
    return std::make_shared<Gesture>(name, [](const Position*) { return true; }, tracker_, max_pos_q_size);
}

void FakeBodyPart::frame() {
    RawData raw;
    for (const auto& [k, v] : shown_) raw.add_landmark(name_, k, v);
    tracker_->update(raw);
}

TriggerFunc Recorder::func(const std::string& name) {
    // The function holds a pointer to this recorder, which must live as long as the event can
    // still call it.
    return [this, name](const TriggerArgs& args) {
        std::string text = name + "(";
        for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i].repr();
        calls.push_back(text + ")");
    };
}

void Recorder::bind(SimpleGestureEvent& event, const std::vector<std::string>& names) {
    TriggerFunctions funcs;
    for (const auto& n : names) funcs.emplace_back(n, func(n));
    event.set_trigger_functions(funcs);
}

std::vector<std::string> Recorder::take() {
    auto out = std::move(calls);
    // A moved-from vector may still hold elements, so it is emptied explicitly.
    calls.clear();
    return out;
}

Stage::Stage(SimpleGestureEventPtr event, std::vector<FakeBodyPart*> parts)
    : event_(std::move(event)), parts_(std::move(parts)) {}

void Stage::add(const std::vector<GesturePtr>& already_active) {
    event_->set_up();
    for (const auto& g : already_active) {
        // Held gestures join live_ as well, or later frames would not update them.
        live_.push_back(g);
        event_->notify_gesture_held(g);
    }
    active_ = event_->get_state();
}

// An ending gesture still gets this frame's update before its end is announced. One named in both
// lists begins and ends before the event updates.
void Stage::frame(const std::vector<GesturePtr>& begin, const std::vector<GesturePtr>& end) {
    for (auto* p : parts_) p->frame();
    for (const auto& g : begin) {
        live_.push_back(g);
        event_->notify_gesture_activated(g);
        active_ = event_->get_state();
    }
    for (const auto& g : live_) g->update();
    for (const auto& g : end) {
        live_.erase(std::remove(live_.begin(), live_.end(), g), live_.end());
        event_->notify_gesture_deactivated(g);
        active_ = event_->get_state();
    }
    if (active_) {
        event_->update();
        active_ = event_->get_state();
    }
}

void set_setting(const std::string& path, const Value& value) { Config().get_editor().update(path, value); }

void take_up(const SettingsUser& part) {
    if (const SettingsCommit commit = part.read_settings(Settings::current())) commit();
}

void load_test_config() { set_data_folder((fixtures_dir() / "gesture_events").string()); }

}  // namespace zv::test
