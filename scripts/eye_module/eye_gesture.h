#pragma once
// An eye gesture. Its module bounds the positions it keeps ("modules/eye/gestures_max_pos_queue").
#include "scripts/core/gesture.h"

namespace zv {

class EyeGesture : public Gesture {
public:
    EyeGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
