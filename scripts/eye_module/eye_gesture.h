#pragma once
// An eye gesture: keeps as many positions as "modules/eye/gestures_max_pos_queue" says, read
// anew for every gesture.
#include "scripts/core/gesture.h"

namespace zv {

class EyeGesture : public Gesture {
public:
    EyeGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
