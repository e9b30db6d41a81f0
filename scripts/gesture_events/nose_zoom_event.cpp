#include "scripts/gesture_events/nose_zoom_event.h"

#include <algorithm>

#include "scripts/gesture_events/event_support.h"

namespace zv {

// The hand zoom's setting, with a floor of its own: never a speed in the gesture's first frame.
NoseZoomEvent::NoseZoomEvent()
    : NoseSpeedEvent(
          "nose_zoom_in_gesture", "nose_zoom_out_gesture", "zoom", 0,
          [](const Settings& settings) { return std::max(2.0, settings.number("events/zoom/frames_for_switch")); },
          [](const Settings&) { return 1.0; }) {}

const ParamTable& NoseZoomEvent::params() {
    static const ParamTable table;
    return table;
}

SimpleGestureEventPtr NoseZoomEvent::from_args(const KeywordArgs&) { return std::make_shared<NoseZoomEvent>(); }

}  // namespace zv
