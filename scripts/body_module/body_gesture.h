#pragma once
// A body gesture: says its name on the console when it starts and keeps as many positions as
// "modules/body/gestures_max_pos_queue" says.
#include "scripts/core/gesture.h"

namespace zv {

class BodyGesture : public Gesture {
public:
    BodyGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
