#pragma once
// Settings the body events share: the hold interval and hold phase, the body mode they write,
// and the key names they hand to the scan-code keyboard. Everything a frame would look up is
// read and checked when an event is built, so a bad config.json fails at the mode switch; the
// errors name the event type and the setting path. The keys and actions an event presses are
// kept from then (a key changed while it is held would stay held); the intervals are read again
// when saved settings are taken up.
#include <optional>
#include <string>

#include "scripts/core/trigger.h"
#include "scripts/gesture_events/event_support.h"

namespace zv::events {

inline double hold_key_down_interval(const Settings& settings) {
    return settings.number("events/exercise_events/hold_key_down_interval");
}
inline double exercise_release_interval(const Settings& settings) {
    return settings.number("events/exercise_events/exercise_release_interval");
}
// How long a walking-direction trigger is touched before it chooses the walking key.
inline double direction_choice_time(const Settings& settings) {
    return settings.seconds("events/exercise_events/direction_choice_time");
}

// Chooses the body module's pose-sample set from the next frame on; in memory only.
void set_body_mode(const std::string& mode);

// " (ExerciseEvent: body_gestures/...)": the part of an error that says where a setting failed.
std::string setting_place(const std::string& event_type, const std::string& path);

// The member `key` of the settings object at `path`; KeyError('key') followed by where it was
// looked for.
const Value& member(const Value& object, const std::string& key, const std::string& event_type,
                    const std::string& path);

// A key name the scan-code keyboard knows; ValueError naming the value, the event type and the
// setting path otherwise (a null key included).
std::string scan_code_key(const Value& key, const std::string& event_type, const std::string& path);

// The "key" of an exercise or extremity trigger with this "action": a scan-code key name for
// "key_press" and "key_down"; any text, or none, for the other actions.
std::optional<std::string> action_key(const std::string& action, const Value& key,
                                      const std::string& event_type, const std::string& path);

inline TriggerArg text_or_none(const std::optional<std::string>& text) {
    return text ? TriggerArg(*text) : TriggerArg();
}

}  // namespace zv::events
