#pragma once
// Small helpers the event types share: settings reads, hand geometry, the monotonic clock.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "scripts/core/clock.h"
#include "scripts/core/errors.h"
#include "scripts/core/gesture.h"
#include "scripts/core/position.h"
#include "scripts/tools/config.h"

namespace zv::events {

// Settings are read when an event is built, from the settings being read (a mode start reads
// the settings in force), never in a frame. A value the event keeps is bound with
// `_bind_setting` and one of the readers below, so that a take-up of saved settings reads it
// again; what decides the gestures an event listens to is read only when it is built. A missing
// key is a KeyError and a value that is not a number a TypeError, both naming the key.
Value setting(const std::string& path);
std::vector<std::string> setting_texts(const std::string& path);
// Readers of one setting, for `_bind_setting`.
std::function<double(const Settings&)> number_at(std::string path);
std::function<bool(const Settings&)> flag_at(std::string path);

// The newest position of a gesture; a gesture always holds this frame's position when events
// are updated, so a missing one is refused rather than read.
PositionPtr last_position(const GesturePtr& gesture);

// The named landmark of a position; KeyError naming it when the position lacks it.
const Coords& landmark(const Position& position, const std::string& name);
// The named landmark of a gesture's newest position (valid while the gesture holds it).
const Coords& gesture_landmark(const GesturePtr& gesture, const std::string& name);
// Euclidean distance over the coordinates the two points share.
double point_distance(const Coords& p, const Coords& q);
// The distance between two landmarks of one position.
double landmarks_distance(const Position& position, const std::string& a, const std::string& b);
// Distance from "middle_base" to "wrist": grows as the hand comes nearer the camera.
inline double palm_height(const Position& position) {
    return landmarks_distance(position, "middle_base", "wrist");
}

// Seconds on a monotonic clock; events that time things take one of these so tests can drive time.
using MonotonicClock = std::function<double()>;
inline double monotonic_seconds() { return zv::monotonic_seconds(); }

}  // namespace zv::events
