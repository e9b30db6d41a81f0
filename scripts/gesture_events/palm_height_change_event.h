#pragma once
// Sorts the palm height (the hand's nearness to the camera) into configured levels and reports
// a new level once the hand has stayed in it for a number of frames. The level in force is left
// only when the palm passes its bound by "events/palm_height_change/level_margin".
#include <optional>

#include "scripts/core/keyword_args.h"
#include "scripts/core/threshold_band.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class PalmHeightChangeEvent : public SimpleGestureEvent {
public:
    explicit PalmHeightChangeEvent(std::optional<long> active_level = std::nullopt);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "PalmHeightChangeEvent"; }
    void set_up() override;
    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;
    long _get_level() const;

    LevelBands _levels;  // the palm heights where the levels begin, and the margin to leave one
    double _n_frames_for_switch;
    std::optional<long> _active_level;
    std::optional<long> _prev_level;
    long _frame_count = 0;
};

}  // namespace zv
