#pragma once
// A head gesture. Its module bounds the positions it keeps ("modules/head/gestures_max_pos_queue").
#include "scripts/core/gesture.h"

namespace zv {

class HeadGesture : public Gesture {
public:
    HeadGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
};

}  // namespace zv
