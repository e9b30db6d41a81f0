#pragma once
// Walking on the spot as a held key: lifting a leg presses the current walking key, which stays
// pressed (repeated key-downs) while the person steps and for a configured time after the last
// step (the hold phase; a step during it goes on with the walk); touching one of the four
// walking extremity triggers a while chooses the key, which stays until another is chosen or
// someone else is taken up (a new start: Position::get_person). Steps and touches are counted for
// the preview. The gamepad modes run on the same engine.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/event_support.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class ExtremityWalkingEvent : public SimpleGestureEvent {
public:
    // The six gestures in the order the event handles them, and the seven trigger names.
    static const std::vector<std::string>& default_gesture_types();
    static const NameSet& default_trigger_types();

    // The gestures must hold both walking states and nothing outside the six; the triggers must
    // be the seven.
    explicit ExtremityWalkingEvent(const std::vector<std::string>& gesture_types = default_gesture_types(),
                                   const NameSet& event_trigger_types = default_trigger_types(),
                                   events::MonotonicClock clock = events::monotonic_seconds);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "ExtremityWalkingEvent"; }

    void set_up() override;
    void update() override;
    void force_deactivate() override;

protected:
    struct Record {
        std::string gesture;
        std::string trigger;      // the extremity name: the gesture without "_extremity"
        const GesturePtr* slot = nullptr;  // the gesture's slot
        bool walking = false;     // one of the two walking states
        bool pad = false;         // gamepad: a walking-pad trigger
        bool button = false;      // gamepad: a button, whose key goes with each of its calls
        std::optional<std::string> key;  // the key the extremity selects (walking) or stands for (gamepad)
        bool state = false;       // seen since its last release
        bool activated = false;   // start handled, end not yet
        long repeats = 0;         // walking state: steps; extremity: completed touches
        double released_time = 0; // last start, hold or end handled
        double touched_time = 0;  // extremity: when this touch began
        bool chosen = false;      // direction trigger: this touch has chosen its key
    };

    struct Engine {};
    // The construction the gamepad modes share: one record per gesture, in the order given, the
    // intervals and the first walking key ("up_key").
    ExtremityWalkingEvent(Engine, const std::vector<std::string>& gestures, NameSet triggers,
                          events::MonotonicClock clock);

    // Someone else taken up since the last update starts with the first walking key.
    void _start_afresh_for_someone_new();
    virtual void _check_triggered();
    // Whether touching the extremity chooses the walking key: every trigger of this event.
    virtual bool _chooses_direction(const Record& record) const { return !record.walking; }
    // A touch that begins; a direction trigger chooses its key once held long enough.
    void _touch_started(Record& record);
    void _choose_if_held(Record& record);
    void _choose_directions();
    // What walking presses and holds, and what the end of a walk lets up.
    virtual TriggerArg _walking_keys() const { return _current_key; }
    virtual TriggerArg _released_keys() const { return _current_key; }
    // Changes the walking key; a key still pressed is let up first, so it cannot stay down.
    void _select_walking_key(const std::string& key);
    void _call_walking_triggered();
    void _hold_walking_after_release();
    void _walking_hold_action();
    void _walking_release_action();
    void _check_held();
    void _check_released();
    void _extremity_release_action(Record& record);
    void _check_state() override;
    long _get_walking_repeats() const { return _left->repeats + _right->repeats; }
    bool _present(const Record& record) const { return *record.slot != nullptr; }
    // A walking state seen and not yet handled.
    static bool _step_waiting(const Record& record) { return record.state && !record.activated; }
    double _since(const Record& record) const { return _clock() - record.released_time; }
    Record& _record(const std::string& gesture);

    events::MonotonicClock _clock;
    double _exercise_release_interval;
    double _hold_key_down_interval;
    // How long a direction trigger is touched, the limb seen, before it chooses the walking key:
    // a hand passing through a circle as one walks out of the picture, or a passer-by tracked
    // for a few frames, chooses nothing.
    double _direction_choice_time;
    std::vector<Record> _records;
    Record* _left;
    Record* _right;
    std::string _current_key;
    std::string _first_key;  // the walking key the event starts with
    std::optional<int64_t> _person;  // the person of the body's last gesture seen
    // Whether the handler holds the walking key: pressed by "walking_triggered" and every
    // walking "held", let up by "walking_released".
    bool _walking_key_pressed = false;
    bool _held_before_release = false;
    double _event_released_time;
};

}  // namespace zv
