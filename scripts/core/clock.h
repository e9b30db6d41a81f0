#pragma once
// The monotonic clock that timed behaviour reads (how long a gesture is held, how long a body part
// may stay unseen). Tests put a clock of their own in its place to drive frames at a set rate.
#include <functional>

namespace zv {

// Seconds on the monotonic clock, or on the clock a `ClockOverride` put in its place.
double monotonic_seconds();

// While alive, `monotonic_seconds` answers from `clock`. One at a time; made before the threads
// that read the clock are started and dropped after they are joined.
class ClockOverride {
public:
    explicit ClockOverride(std::function<double()> clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    std::function<double()> clock_;
};

}  // namespace zv
