#pragma once
// A hand gesture: keeps as many positions as "modules/hand/gestures_max_pos_queue" says.
#include "scripts/core/gesture.h"

namespace zv {

class HandGesture : public Gesture {
public:
    HandGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

// A position-queue bound from config.json: none keeps every position; a negative number or a
// non-integer is refused as the queue would refuse it.
std::optional<size_t> position_queue_size(const std::string& key);

}  // namespace zv
