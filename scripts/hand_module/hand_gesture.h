#pragma once
// A hand gesture: keeps as many positions as "modules/hand/gestures_max_pos_queue" says.
#include "scripts/core/gesture.h"

namespace zv {

class HandGesture : public Gesture {
public:
    HandGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
