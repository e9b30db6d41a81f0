#pragma once
// Sorts the palm height (the hand's nearness to the camera) into configured levels and reports
// a new level once the hand has stayed in it for a number of frames.
#include <optional>

#include "scripts/core/keyword_args.h"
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

    std::vector<double> _palm_height_levels;
    double _n_frames_for_switch;
    std::optional<long> _active_level;
    std::optional<long> _prev_level;
    long _frame_count = 0;
};

}  // namespace zv
