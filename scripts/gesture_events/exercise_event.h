#pragma once
// Counts the repetitions of one configured exercise: each time the body module announces one of
// the exercise's activated states, and turns them into its action (a key press, a held key or a
// click). With "key_down" the key stays held for a while after a state ends (the hold phase),
// and a repetition during that while goes on holding it, so that continuous exercising keeps a
// game key down without a break. A body lost in a state and seen again in it (Position::is_return)
// is in the same repetition: it counts once, however long the loss, short of the person being
// gone. A state held across a mode switch counts only once it is left and entered anew.
#include <optional>
#include <string>
#include <vector>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/event_support.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class ExerciseEvent : public SimpleGestureEvent {
public:
    ExerciseEvent(std::string exercise_name, std::string mode,
                  events::MonotonicClock clock = events::monotonic_seconds);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "ExerciseEvent"; }

    const std::string& get_exercise_name() const { return _exercise_name; }
    void set_up() override;
    void update() override;
    void force_deactivate() override;
    void notify_gesture_deactivated(const GesturePtr& gesture) override;

protected:
    // One activated state of the exercise, in the order of its "states" object.
    struct StateRecord {
        std::string gesture;       // state name + "_state"
        const GesturePtr* slot;    // its gesture slot
        bool state = false;        // seen since its last release
        bool activated = false;    // counted and not yet released
        double released_time = 0;  // last count, "held" or release
    };

    ExerciseEvent(std::string exercise_name, std::string mode, events::MonotonicClock clock,
                  const std::vector<std::string>& gestures);
    void _check_state() override;
    void _trigger_action(StateRecord& record);
    void _hold_exercise_after_release();
    void _release_action();
    void _call_with_action(const std::string& trigger);
    double _since(const StateRecord& record) const { return _clock() - record.released_time; }

    events::MonotonicClock _clock;
    std::string _exercise_name;
    std::string _mode;
    double _exercise_release_interval;
    double _hold_key_down_interval;
    std::string _action_type;
    std::optional<std::string> _key;
    long _count_to_activate;
    std::vector<StateRecord> _records;
    long _repeats = 0;
    bool _held_before_release = false;
    double _event_released_time;
    // The state whose gesture ended as the body was lost, until a state begins.
    std::string _lost_in;
};

}  // namespace zv
