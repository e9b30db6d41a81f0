#pragma once
// Drives one body event on a fake clock: frames at given milliseconds, gestures of the tracker
// "body" that begin ("+name") or end ("-name") in a frame, and the trigger calls of each frame.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/event_support.h"
#include "tests/gesture_events/event_stage.h"

namespace zv::test {

using Calls = std::vector<std::string>;
using Changes = std::vector<std::string>;

// Frames 100 ms apart before the event is removed, and the calls the removal makes.
struct RemovalCase {
    const char* what;
    std::vector<Changes> frames;
    Calls calls;
};

class BodyStage : public ::testing::Test {
protected:
    void SetUp() override { load_test_config(); }

    events::MonotonicClock clock() {
        return [this] { return now; };
    }

    // Binds every trigger to the recorder (`failing` raises, naming the call, after it is
    // recorded), maps the tracker "body" to the role "body", adds the event with the gestures
    // already active, and returns the set-up's calls.
    Calls add(const SimpleGestureEventPtr& event, const Changes& already_active = {},
              const std::string& failing = "") {
        TriggerFunctions funcs;
        for (const auto& name : event->get_event_trigger_types()) {
            TriggerFunc record = rec.func(name);
            funcs.emplace_back(name, [this, record, name, failing](const TriggerArgs& args) {
                record(args);
                if (name == failing) throw RuntimeError({"handler failed", rec.calls.back()});
            });
        }
        event->set_trigger_functions(funcs);
        event->set_bodypart_names({{"body", "body"}});
        event->check_binding();
        live_.clear();
        stage_ = std::make_unique<Stage>(event, std::vector<FakeBodyPart*>{&body});
        std::vector<GesturePtr> gestures;
        for (const auto& name : already_active) gestures.push_back(live_[name] = body.gesture(name));
        stage_->add(gestures);
        return rec.take();
    }

    // One frame at `ms`; the calls it made.
    Calls frame(int ms, const Changes& changes = {}) {
        now = ms / 1000.0;
        std::vector<GesturePtr> begin, end;
        for (const auto& c : changes) {
            const std::string name = c.substr(1);
            if (c[0] == '+') {
                begin.push_back(live_[name] = body.gesture(name));
            } else {
                end.push_back(live_.at(name));
                live_.erase(name);
            }
        }
        stage_->frame(begin, end);
        return rec.take();
    }

    // Frames every `step` ms from `from` to `to`, with the changes given per frame; every call
    // prefixed with the frame's time ("280 held('w')").
    Calls run(int from, int to, int step, const std::map<int, Changes>& changes = {}) {
        Calls out;
        for (int ms = from; ms <= to; ms += step) {
            auto it = changes.find(ms);
            for (const auto& call : frame(ms, it == changes.end() ? Changes{} : it->second))
                out.push_back(std::to_string(ms) + " " + call);
        }
        return out;
    }

    // The model removes the event; the calls that made.
    Calls remove() {
        stage_->remove();
        return rec.take();
    }

    // Adds the event, plays the frames 100 ms apart and removes it: the removal's calls.
    Calls removed_after(const SimpleGestureEventPtr& event, const std::vector<Changes>& frames) {
        add(event);
        for (size_t i = 0; i < frames.size(); ++i) frame(100 * static_cast<int>(i), frames[i]);
        return remove();
    }

    bool active() const { return stage_->active(); }

    double now = 0;
    FakeBodyPart body{"body"};
    Recorder rec;

private:
    std::unique_ptr<Stage> stage_;
    std::map<std::string, GesturePtr> live_;
};

}  // namespace zv::test
