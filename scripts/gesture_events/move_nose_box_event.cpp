/*
 * Sends the nose point to the trigger named by the phrase. The activation handler notes a face
 * slot that has just been filled, _check_state combines that note, the start-up flag and the
 * speech slot with the presence of a face, and update makes the call and clears both flags.
 */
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
}

const ParamTable& MoveNoseBoxEvent::params() {
    static const ParamTable table{{"phrase", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr MoveNoseBoxEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<MoveNoseBoxEvent>(args.get("phrase").as_text());
}

void MoveNoseBoxEvent::_check_state() {
    _state = (_slot("speech", _phrase) != nullptr || setup_nose_box_at_startup || _face_began) &&
             _slot("head", kNosePosition) != nullptr;
}

void MoveNoseBoxEvent::notify_gesture_activated(const GesturePtr& gesture) {
    // Read before the base handler runs: afterwards a slot filled just now looks the same as one
    // that was already held.
    const bool face_back = !_slot("head", kNosePosition);
    SimpleGestureEvent::notify_gesture_activated(gesture);
    if (face_back && _slot("head", kNosePosition)) {
        _face_began = true;
        // The flag was set after the base handler, so the state is worked out again with it.
        _check_state();
    }
}

void MoveNoseBoxEvent::update() {
    const GesturePtr& face = _slot("head", kNosePosition);
    const PositionPtr seen = events::last_position(face);
    // A face that began without being a return or a new start makes no call by itself, yet still
    // uses up the flag.
    const bool back = _face_began && (seen->is_return() || seen->is_new_start());
    _face_began = false;
    if (setup_nose_box_at_startup || back || _slot("speech", _phrase)) {
        const Coords& nose = events::landmark(*seen, "nose_point");
        _call(_phrase, {TriggerPoint{nose.at(0), nose.at(1)}});
    }
    setup_nose_box_at_startup = false;
    _state = false;
}

}  // namespace zv
