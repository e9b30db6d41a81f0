#pragma once
// The absolute nose pointer: in every frame with a face, "move" gets the nose point in camera
// fractions; when the event is removed, "level_change" is called once without a level (bound
// to AreaOfInterest.update_spacing_level, that takes the area of interest off the preview).
// The point sent trails the nose by up to "events/nose_tracking/dead_zone" (a fraction of the
// frame's width, and of its height, on each axis): the detector's point jitters by a pixel or two
// on a still face, and the area of interest magnifies a camera pixel to several screen pixels.
#include <optional>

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
    // A face lost (beyond the short dropouts its tracker bridges) starts afresh where it returns.
    void notify_gesture_deactivated(const GesturePtr& gesture) override;

protected:
    void _check_state() override;

    double _dead_zone;
    std::optional<TriggerPoint> _sent;  // the point sent in the last update
};

}  // namespace zv
