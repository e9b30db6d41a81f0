#pragma once
// A speech gesture lasts one frame: each time a command is heard, its events are told once.
#include "scripts/core/gesture.h"

namespace zv {

class SpeechGesture : public Gesture {
public:
    SpeechGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker);
    // True on the first update only, whatever the phrase does meanwhile.
    bool update() override;
};

}  // namespace zv
