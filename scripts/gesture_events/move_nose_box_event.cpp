#include "scripts/gesture_events/move_nose_box_event.h"

#include "scripts/gesture_events/event_support.h"

namespace zv {

namespace {
constexpr const char* kNosePosition = "nose_position_gesture";
}  // namespace

MoveNoseBoxEvent::MoveNoseBoxEvent(const std::string& phrase)
    : SimpleGestureEvent({phrase, kNosePosition}, {phrase}, {"speech", "head"}), _phrase(phrase) {
    _gestures = {{"speech", {{phrase, nullptr}}}, {"head", {{kNosePosition, nullptr}}}};
    _trigger_specs = {trigger_with(phrase, {arg::Point}, true)};
    _recentre_after_lost = Config().get_seconds("events/nose_tracking/recentre_after_lost");
}

const ParamTable& MoveNoseBoxEvent::params() {
    static const ParamTable table{{"phrase", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr MoveNoseBoxEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<MoveNoseBoxEvent>(args.get("phrase").as_text());
}

void MoveNoseBoxEvent::_check_state() {
    _state = (_slot("speech", _phrase) != nullptr || setup_nose_box_at_startup) &&
             _slot("head", kNosePosition) != nullptr;
}

void MoveNoseBoxEvent::notify_gesture_activated(const GesturePtr& gesture) {
    const bool face_back = !_slot("head", kNosePosition);
    SimpleGestureEvent::notify_gesture_activated(gesture);
    if (face_back && _slot("head", kNosePosition)) {
        if (_face_lost_at && events::monotonic_seconds() - *_face_lost_at >= _recentre_after_lost)
            setup_nose_box_at_startup = true;
        _face_lost_at.reset();
        _check_state();
    }
}

void MoveNoseBoxEvent::notify_gesture_deactivated(const GesturePtr& gesture) {
    const bool had_face = _slot("head", kNosePosition) != nullptr;
    SimpleGestureEvent::notify_gesture_deactivated(gesture);
    if (had_face && !_slot("head", kNosePosition)) _face_lost_at = events::monotonic_seconds();
}

void MoveNoseBoxEvent::update() {
    const Coords& nose = events::gesture_landmark(_slot("head", kNosePosition), "nose_point");
    _call(_phrase, {TriggerPoint{nose.at(0), nose.at(1)}});
    setup_nose_box_at_startup = false;
    _state = false;
}

}  // namespace zv
