#pragma once
// One extremity trigger: a target point in the camera picture that a wrist, an ankle or the
// head reaches for. Reaching it triggers the configured action, staying repeats "held", leaving
// releases it; the touches are counted when the extremity leaves the target.
#include <optional>
#include <string>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/event_support.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class ExtremityTriggerEvent : public SimpleGestureEvent {
public:
    explicit ExtremityTriggerEvent(std::string extremity_name,
                                   events::MonotonicClock clock = events::monotonic_seconds);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "ExtremityTriggerEvent"; }

    void set_up() override;
    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;
    bool _present() const { return *_slot_ptr != nullptr; }
    void _call_released();

    events::MonotonicClock _clock;
    std::string _extremity_name;
    double _hold_key_down_interval;
    std::string _action_type;
    std::optional<std::string> _key;
    const GesturePtr* _slot_ptr;
    // The one gesture's record.
    bool _seen = false;         // seen since the last release
    bool _activated = false;    // "triggered" sent, "released" not yet
    long _repeats = 0;          // completed trigger-and-release cycles
    double _triggered_time;     // last "triggered", "held" or "released"
};

}  // namespace zv
