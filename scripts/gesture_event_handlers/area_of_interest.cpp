/*
 * Maps a centred box of the camera image onto the monitor. update_spacing_level turns a configured
 * level into the box's height and width as fractions of the image and publishes them; convert_xy
 * divides by those fractions and lets the monitor tracker finish the conversion. Both fractions
 * start at 1, so converting works before a level is set.
 */
#include "scripts/gesture_event_handlers/area_of_interest.h"

#include <cmath>
#include <string>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"

namespace zv {

AreaOfInterest::AreaOfInterest(View& view, MonitorTracker& monitor_tracker,
                               std::optional<long> current_spacing)
    : _monitor_tracker(monitor_tracker), _view(view) {
    const auto [height, width] = view.get_frame_size();
    _cam_ratio = static_cast<double>(width) / static_cast<double>(height);
    // Has to precede the first update_spacing_level call, which looks the level up in this list.
    _bind_setting(_spacing_levels, [](const Settings& settings) {
        std::vector<double> levels;
        for (const auto& level : settings.get("handlers/aoi/spacing_levels").items()) levels.push_back(level.as_float());
        return levels;
    });
    if (current_spacing) update_spacing_level(current_spacing);
}

void AreaOfInterest::update_spacing_level(std::optional<long> level) {
    if (!level) {
        // Only the display is emptied; the spacings stay, so convert_xy goes on using the last
        // level.
        _view.update_display_element("area_of_interest_element", Value::dict());
        return;
    }
    const long count = static_cast<long>(_spacing_levels.size());
    if (*level >= count || *level < 0)
        throw RuntimeError({"Attempt to set AOI to an invalid spacing level: ", std::to_string(*level),
                            ". Available levels are 0 - ", std::to_string(count - 1)});
    _current_height_spacing = _spacing_levels[static_cast<size_t>(*level)];
    // Dividing by the camera ratio makes the box match the screen in pixels, not in fractions. A
    // level of 0.5 with a 16:9 screen and a 640 x 480 camera gives a width of 0.667, a box of
    // about 427 x 240 pixels.
    _current_width_spacing = _current_height_spacing * _monitor_tracker.get_screen_ratio() / _cam_ratio;
    _view.update_display_element("area_of_interest_element",
                                 Value::dict({{"width_spacing", _current_width_spacing},
                                              {"height_spacing", _current_height_spacing}}));
}

std::pair<double, double> AreaOfInterest::convert_xy(double x_cam_percent, double y_cam_percent) const {
    const double dx = x_cam_percent - 0.5;
    const double dy = y_cam_percent - 0.5;
    // Stretches the box to the range 0 to 1: with a height spacing of 0.5, y = 0.75 becomes 1.0,
    // the box's edge, and 0.9 becomes 1.3, beyond it.
    const double y_screen = dy / _current_height_spacing + 0.5;
    const double x_screen = dx / _current_width_spacing + 0.5;
    return _monitor_tracker.convert_xy(x_screen, y_screen);
}

std::vector<std::pair<std::string, HandlerFunc>> AreaOfInterest::handler_functions() {
    auto update = [this](const TriggerArgs& args) {
        if (!args.has(0)) return update_spacing_level(std::nullopt);
        const double level = args[0].as_number();
        // Numbers arrive as doubles, so 1.0 is accepted as level 1 and 1.5 is refused.
        if (level != std::trunc(level))
            throw TypeError({"list indices must be integers or slices, not float"});
        update_spacing_level(static_cast<long>(level));
    };
    // The function captures this, so the object must outlive whatever holds the returned table.
    return {{"update_spacing_level",
             {update, Signature{{ParamShape{arg::None | arg::Number, true}}},
              "AreaOfInterest.update_spacing_level"}}};
}

}  // namespace zv
