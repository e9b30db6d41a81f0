#pragma once
// One hand gesture as a pen stroke: press when it begins, a drag update on every frame, release
// when it ends. With pressure enabled, every frame of the stroke first gives the pressure of the
// hand's palm height ("handlers/pen/min_depth" none, "max_depth" full), so the pen-down and each
// update carry that frame's pressure.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class PenDragEvent : public SimpleGestureEvent {
public:
    static constexpr long MAX_PRESSURE = 1024;

    explicit PenDragEvent(const std::string& gesture_type);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "PenDragEvent"; }
    void update() override;
    void force_deactivate() override;
    long _calculate_pressure(double palm_height) const;

protected:
    void _check_state() override;

    bool _click_held = false;
    std::string _gesture_type;
    double _max_pressure;
    double _min_pressure;
    double _depth_range;
    bool _pressure_enabled;
};

}  // namespace zv
