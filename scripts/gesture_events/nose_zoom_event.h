#pragma once
// Zooms by the nose's horizontal place: "nose_zoom_in_gesture" or "nose_zoom_out_gesture" held
// for "events/zoom/frames_for_switch" frames (at least 2), "zoom"(x - 0.5).
#include "scripts/gesture_events/nose_scroll_event.h"

namespace zv {

class NoseZoomEvent : public NoseSpeedEvent {
public:
    NoseZoomEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "NoseZoomEvent"; }
};

}  // namespace zv
