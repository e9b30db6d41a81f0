#pragma once
// Where a measure turns a state on and where it turns it off again. Between the two values the
// state keeps what it was, so a measure that jitters around one threshold does not flicker the
// state (and whatever acts on its changes) from frame to frame.
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace zv {

struct ThresholdBand {
    double on;   // the measure must pass this to turn the state on
    double off;  // and pass back beyond this to turn it off

    // A band built from settings checks its own ends: for a state held while the measure is low
    // `off` may not be under `on`, for one held while it is high not over it. Inside out, the
    // band is not built: the error `refusal()` gives (naming the settings) is thrown.
    template <class Refusal>
    static ThresholdBand for_low(double on, double off, Refusal refusal) {
        if (!(off >= on)) throw refusal();
        return {on, off};
    }
    template <class Refusal>
    static ThresholdBand for_high(double on, double off, Refusal refusal) {
        if (!(off <= on)) throw refusal();
        return {on, off};
    }

    // A state held while the measure is low, such as fingertips closer than a pinch's distance:
    // on at a value under `on`, off again only at a value of `off` or more (`off` >= `on`).
    bool below(double value, bool was) const { return was ? value < off : value < on; }
    // A state held while the measure is high: on above `on`, off at `off` or less (`off` <= `on`).
    bool above(double value, bool was) const { return was ? value > off : value > on; }
};

// The same for a choice among levels: level i runs from bounds[i] up to, not including,
// bounds[i + 1] (the last has no upper bound, and a measure below the first bound is level -1).
// The level held stays until the measure passes one of its bounds by `margin`, a fraction of
// that bound, so a measure that drifts around a bound keeps its level.
struct LevelBands {
    std::vector<double> bounds;  // ascending
    double margin = 0.0;

    long level(double value, std::optional<long> held = std::nullopt) const {
        const long count = static_cast<long>(bounds.size());
        if (held && *held >= -1 && *held < count) {
            const bool above_lower = *held < 0 || value >= widened(*held, -1);
            const bool below_upper = *held + 1 == count || value < widened(*held + 1, 1);
            if (above_lower && below_upper) return *held;
        }
        long level = -1;
        while (level + 1 < count && value >= bounds[static_cast<size_t>(level + 1)]) ++level;
        return level;
    }

private:
    // Bound i moved outwards by the margin: down (-1) for the level above it, up (1) below it.
    double widened(long i, int direction) const {
        const double bound = bounds[static_cast<size_t>(i)];
        return bound + direction * std::abs(bound) * margin;
    }
};

}  // namespace zv
