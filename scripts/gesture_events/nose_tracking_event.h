#pragma once
// The absolute nose pointer: in every frame with a face, "move" gets the nose point in camera
// fractions; when the event is removed, "level_change" is called once without a level (bound
// to AreaOfInterest.update_spacing_level, that takes the area of interest off the preview).
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class NoseTrackingEvent : public SimpleGestureEvent {
public:
    NoseTrackingEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "NoseTrackingEvent"; }
    void update() override;
    void force_deactivate() override;

protected:
    void _check_state() override;
};

}  // namespace zv
