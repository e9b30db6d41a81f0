#pragma once
// A hand gesture. Its module bounds the positions it keeps ("modules/hand/gestures_max_pos_queue").
#include "scripts/core/gesture.h"

namespace zv {

class HandGesture : public Gesture {
public:
    HandGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
