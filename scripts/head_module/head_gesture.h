#pragma once
// A head gesture: keeps as many positions as "modules/head/gestures_max_pos_queue" says.
#include "scripts/core/gesture.h"

namespace zv {

class HeadGesture : public Gesture {
public:
    HeadGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
