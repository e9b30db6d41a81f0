#pragma once
// A body gesture: says its name on the console when it starts. Its module bounds the positions it
// keeps ("modules/body/gestures_max_pos_queue").
#include "scripts/core/gesture.h"

namespace zv {

class BodyGesture : public Gesture {
public:
    BodyGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
