#include "scripts/gesture_events/palm_height_change_event.h"

#include <algorithm>

#include "scripts/gesture_events/event_support.h"

namespace zv {

PalmHeightChangeEvent::PalmHeightChangeEvent(std::optional<long> active_level)
    : SimpleGestureEvent({"facing_camera"}, {"level_change"}, {"hand"}),
      _active_level(active_level),
      _prev_level(active_level) {
    _gestures = {{"hand", {{"facing_camera", nullptr}}}};
    // A level on set-up and on change; nothing at removal.
    _trigger_specs = {TriggerSpec{"level_change", {CallShape{{arg::Number}}, CallShape{}}, true}};
    _bind_setting(_levels, [](const Settings& settings) {
        LevelBands levels;
        for (const auto& v : settings.get("events/palm_height_change/levels").items())
            levels.bounds.push_back(v.as_float());
        levels.margin = settings.number("events/palm_height_change/level_margin");
        if (!(levels.margin >= 0 && levels.margin < 1))
            throw ValueError({"\"events/palm_height_change/level_margin\" must be a fraction from 0 to below 1, not ",
                              Value(levels.margin).repr()});
        // Each level selects an area-of-interest size: a level without one would fail mid-frame.
        const size_t spacing_levels = settings.get("handlers/aoi/spacing_levels").size();
        if (levels.bounds.size() > spacing_levels)
            throw RuntimeError("PalmHeightChangeEvent: " + std::to_string(levels.bounds.size()) +
                               " palm height levels, but the area of interest has only " +
                               std::to_string(spacing_levels) + " spacing levels");
        return levels;
    });
    _bind_setting(_n_frames_for_switch, events::number_at("events/palm_height_change/frames_for_switch"));
}

const ParamTable& PalmHeightChangeEvent::params() {
    static const ParamTable table{{"active_level", kw::Int | kw::None, Value()}};
    return table;
}

SimpleGestureEventPtr PalmHeightChangeEvent::from_args(const KeywordArgs& args) {
    const Value& level = args.get("active_level");
    return std::make_shared<PalmHeightChangeEvent>(level.is_none() ? std::nullopt
                                                                   : std::optional<long>(level.as_int()));
}

void PalmHeightChangeEvent::_check_state() { _state = _slot("hand", "facing_camera") != nullptr; }

long PalmHeightChangeEvent::_get_level() const {
    const double h = events::palm_height(*events::last_position(_slot("hand", "facing_camera")));
    // The level in force holds until the palm passes its bounds by the margin: a person leaning
    // a little around a bound keeps the area of interest, and the cursor, where they are.
    // A palm below the first bound belongs to the farthest level.
    return std::max(_levels.level(h, _active_level), 0L);
}

void PalmHeightChangeEvent::set_up() { _call("level_change", {_active_level.value_or(0)}); }

void PalmHeightChangeEvent::update() {
    const long level = _get_level();
    if (!_state || level == _active_level) {
        _frame_count = 0;
        return;
    }
    if (level != _prev_level) _frame_count = 0;
    ++_frame_count;
    if (static_cast<double>(_frame_count) == _n_frames_for_switch) {
        _call("level_change", {level});
        _active_level = level;
    }
    _prev_level = level;
}

void PalmHeightChangeEvent::force_deactivate() { _call("level_change"); }

}  // namespace zv
