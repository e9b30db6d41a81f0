#pragma once
// Where a measure turns a state on and where it turns it off again. Between the two values the
// state keeps what it was, so a measure that jitters around one threshold does not flicker the
// state (and whatever acts on its changes) from frame to frame.

namespace zv {

struct ThresholdBand {
    double on;   // the measure must pass this to turn the state on
    double off;  // and pass back beyond this to turn it off

    // A state held while the measure is low, such as fingertips closer than a pinch's distance:
    // on at a value under `on`, off again only at a value of `off` or more (`off` >= `on`).
    bool below(double value, bool was) const { return was ? value < off : value < on; }
    // A state held while the measure is high: on above `on`, off at `off` or less (`off` <= `on`).
    bool above(double value, bool was) const { return was ? value > off : value > on; }
};

}  // namespace zv
