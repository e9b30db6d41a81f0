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
    _state = (_slot("speech", _phrase) != nullptr || setup_nose_box_at_startup) &&
             _slot("head", kNosePosition) != nullptr;
}

void MoveNoseBoxEvent::update() {
    const Coords& nose = events::gesture_landmark(_slot("head", kNosePosition), "nose_point");
    _call(_phrase, {TriggerPoint{nose.at(0), nose.at(1)}});
    setup_nose_box_at_startup = false;
    _state = false;
}

}  // namespace zv
