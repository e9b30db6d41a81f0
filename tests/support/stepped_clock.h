#pragma once
// A clock that stands still until a test moves it: frames at a camera's rate, whatever the machine.
#include "scripts/core/clock.h"

namespace zv::test {

class SteppedClock {
public:
    explicit SteppedClock(double start = 1000.0) : now_(start), override_([this] { return now_; }) {}
    double now() const { return now_; }
    void advance(double seconds) { now_ += seconds; }
    // One frame at `fps` frames a second.
    void frame(double fps = 30.0) { now_ += 1.0 / fps; }

private:
    double now_;
    ClockOverride override_;
};

}  // namespace zv::test
