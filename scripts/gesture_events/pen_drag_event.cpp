#include "scripts/gesture_events/pen_drag_event.h"

#include <algorithm>
#include <iostream>

#include "scripts/gesture_events/event_support.h"

namespace zv {

PenDragEvent::PenDragEvent(const std::string& gesture_type)
    : SimpleGestureEvent({gesture_type}, {"press", "release", "update", "update_pressure"}, {"hand"}),
      _gesture_type(gesture_type) {
    _gestures = {{"hand", {{gesture_type, nullptr}}}};
    _trigger_specs = {no_arg_trigger("press", false), no_arg_trigger("update", false),
                      trigger_with("update_pressure", {arg::Number}, false), no_arg_trigger("release", false)};
    _pressing_roles = {"hand"};
    _bind_settings([this](const Settings& settings) -> SettingsCommit {
        const double max_pressure = settings.number("handlers/pen/max_depth");
        const double min_pressure = settings.number("handlers/pen/min_depth");
        const double depth_range = settings.number("handlers/pen/depth_range");
        const bool pressure_enabled = settings.flag("handlers/pen/pressure_enabled");
        if (!(depth_range > 0)) throw RuntimeError("PenDragEvent: handlers/pen/depth_range must be greater than 0");
        return [=, this] {
            _max_pressure = max_pressure;
            _min_pressure = min_pressure;
            _depth_range = depth_range;
            _pressure_enabled = pressure_enabled;
        };
    });
    // The depths are palm heights, which are never negative; a config.json from before kept
    // negative ones, which no hand reaches.
    if (_pressure_enabled && !(_max_pressure > 0))
        std::cout << "Pen pressure: \"handlers/pen/max_depth\" is the palm height of full pressure, and no palm is "
                  << Value(_max_pressure).repr() << " high: the pen presses fully at every distance "
                  << "(the shipped data/config.json has a range that follows the hand)" << std::endl;
}

const ParamTable& PenDragEvent::params() {
    static const ParamTable table{{"gesture_type", kw::Text, std::nullopt}};
    return table;
}

SimpleGestureEventPtr PenDragEvent::from_args(const KeywordArgs& args) {
    return std::make_shared<PenDragEvent>(args.get("gesture_type").as_text());
}

void PenDragEvent::_check_state() { _state = _slot("hand", _gesture_type) != nullptr || _click_held; }

long PenDragEvent::_calculate_pressure(double palm_height) const {
    const double step = _depth_range / 1024;
    double pressure;
    if (palm_height <= _min_pressure)
        pressure = 0;
    else if (palm_height >= _max_pressure)
        pressure = MAX_PRESSURE;
    else
        pressure = (palm_height - _min_pressure) / step;
    // The pen takes 0..1024; a depth range narrower than the bounds would overshoot, far past
    // what a long holds when the range is tiny: clamp before converting.
    return static_cast<long>(std::clamp(pressure, 0.0, static_cast<double>(MAX_PRESSURE)));
}

void PenDragEvent::update() {
    const GesturePtr gesture = _slot("hand", _gesture_type);
    const bool begins = _state && !_click_held;
    if (!begins && !_click_held) return;
    // The pressure goes first: a stroke's pen-down and each update carry the hand's pressure of
    // that frame, never the previous frame's or the previous stroke's.
    if (_pressure_enabled && gesture)
        _call("update_pressure", {_calculate_pressure(events::palm_height(*events::last_position(gesture)))});
    if (begins) {
        _click_held = true;
        _call("press");
    }
    if (!gesture) {
        _click_held = false;
        _state = false;
        _call("release");
    } else {
        _call("update");
    }
}

void PenDragEvent::force_deactivate() {
    if (_click_held) _call("release");
}

}  // namespace zv
