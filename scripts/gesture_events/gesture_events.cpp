/*
 * Links the class names usable in events.json to the static params() and from_args() of their
 * classes, and looks types up by name. A caller first gets a descriptor from get_event and then
 * calls build on it, which binds the raw args to the parameter table before the class's factory
 * sees them. One table serves both lookup and listing; it is built on first use and not changed
 * afterwards, so references to its entries stay valid while static objects live. Including an
 * event's header here is not enough: without a table entry the lookup throws.
 */
#include "scripts/gesture_events/gesture_events.h"

#include "scripts/core/errors.h"
#include "scripts/gesture_events/click_press_event.h"
#include "scripts/gesture_events/exercise_event.h"
#include "scripts/gesture_events/extremity_trigger_event.h"
#include "scripts/gesture_events/extremity_walking_event.h"
#include "scripts/gesture_events/eye_mode_2.h"
#include "scripts/gesture_events/eye_tracking_event.h"
#include "scripts/gesture_events/gamepad_mode_event.h"
#include "scripts/gesture_events/gestures_active_event.h"
#include "scripts/gesture_events/hand_active_event.h"
#include "scripts/gesture_events/hand_depth_click_event.h"
#include "scripts/gesture_events/idle_state_change_event.h"
#include "scripts/gesture_events/keyboard_active_event.h"
#include "scripts/gesture_events/keyboard_click_event.h"
#include "scripts/gesture_events/mouth_trigger_event.h"
#include "scripts/gesture_events/move_nose_box_event.h"
#include "scripts/gesture_events/nose_direction_tracking_event.h"
#include "scripts/gesture_events/nose_direction_tracking_event_nose_box.h"
#include "scripts/gesture_events/nose_scroll_event.h"
#include "scripts/gesture_events/nose_tracking_event.h"
#include "scripts/gesture_events/nose_zoom_event.h"
#include "scripts/gesture_events/palm_height_change_event.h"
#include "scripts/gesture_events/pen_drag_event.h"
#include "scripts/gesture_events/scroll_event.h"
#include "scripts/gesture_events/speech_event.h"
#include "scripts/gesture_events/touch_press_event.h"
#include "scripts/gesture_events/zoom_event.h"

namespace zv {

namespace {

// Every event type events.json may name, by class name. The body and gamepad families add
// their entries here.
const std::vector<EventType>& registered_events() {
    // Being a function-local static, the table is filled on the first call and does not depend on
    // the initialisation order of other source files. Each entry runs its class's params() during
    // that fill, so a params() must not call back into this registry. The quoted name is typed by
    // hand and not checked against the class: a misspelling compiles and shows only when the
    // lookup fails.
    static const std::vector<EventType> table{
        event_type<ClickPressEvent>("ClickPressEvent"),
        event_type<SingleHandExclusiveClickPressEvent>("SingleHandExclusiveClickPressEvent"),
        event_type<TouchPressEvent>("TouchPressEvent"),
        event_type<KeyboardActiveEvent>("KeyboardActiveEvent"),
        event_type<KeyboardClickEvent>("KeyboardClickEvent"),
        event_type<PalmHeightChangeEvent>("PalmHeightChangeEvent"),
        event_type<IdleStateChangeEvent>("IdleStateChangeEvent"),
        event_type<HandActiveEvent>("HandActiveEvent"),
        event_type<HandDepthClickEvent>("HandDepthClickEvent"),
        event_type<ScrollEvent>("ScrollEvent"),
        event_type<ZoomEvent>("ZoomEvent"),
        event_type<GesturesActiveEvent>("GesturesActiveEvent"),
        event_type<PenDragEvent>("PenDragEvent"),
        event_type<EyeTrackingEvent>("EyeTrackingEvent"),
        event_type<EyeMode2Event>("EyeMode2Event"),
        event_type<SmilingEvent>("SmilingEvent"),
        event_type<FishFaceEvent>("FishFaceEvent"),
        event_type<OpenMouthEvent>("OpenMouthEvent"),
        event_type<RaiseEyeBrowEvent>("RaiseEyeBrowEvent"),
        event_type<SpeechEvent>("SpeechEvent"),
        event_type<MoveNoseBoxEvent>("MoveNoseBoxEvent"),
        event_type<NoseTrackingEvent>("NoseTrackingEvent"),
        event_type<NoseDirectionTrackingEvent>("NoseDirectionTrackingEvent"),
        event_type<NoseDirectionTrackingEventNoseBox>("NoseDirectionTrackingEventNoseBox"),
        event_type<NoseScrollEvent>("NoseScrollEvent"),
        event_type<NoseZoomEvent>("NoseZoomEvent"),
        event_type<ExerciseEvent>("ExerciseEvent"),
        event_type<ExtremityTriggerEvent>("ExtremityTriggerEvent"),
        event_type<ExtremityWalkingEvent>("ExtremityWalkingEvent"),
        event_type<GamepadMode1Event>("GamepadMode1Event"),
        event_type<GamepadMode2Event>("GamepadMode2Event"),
        event_type<GamepadMode3Event>("GamepadMode3Event"),
    };
    return table;
}

}  // namespace

// Binding happens before builder_ is called, so args that do not fit the table throw before an
// event is constructed. The label handed to bind reads, for example, "ScrollEvent.__init__".
SimpleGestureEventPtr EventType::build(const Value& args) const {
    return builder_(KeywordArgs::bind(name_ + ".__init__", params_, args));
}

// Linear scan with an exact, case-sensitive comparison; if a name were entered twice, the earlier
// entry would win. The result refers into the static table, so callers need not copy or free it.
const EventType& GestureEvents::get_event(const std::string& name) {
    for (const auto& type : registered_events())
        if (type.name() == name) return type;
    throw RuntimeError({"Attempt to get an undefined event :", name});
}

std::vector<std::string> GestureEvents::names() {
    std::vector<std::string> out;
    for (const auto& type : registered_events()) out.push_back(type.name());
    return out;
}

}  // namespace zv
