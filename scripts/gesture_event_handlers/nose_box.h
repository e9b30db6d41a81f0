#pragma once
// The nose box overlay: the reference square of nose steering with the current nose point,
// published to the preview as "nose_box_display_element"; its centre can be moved (in memory:
// the settings tree is changed, not saved).
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/tools/config.h"
#include "scripts/tools/value.h"

namespace zv {

class View;
class MonitorTracker;

// Reads the box's size and centre when built and again when settings are taken up; moving the
// centre puts it in force at once (in memory, as every run-time change of a setting).
class NoseBox : public SettingsUser {
public:
    // The monitor tracker is taken for the registry's sake and not used.
    NoseBox(View& view, MonitorTracker& monitor_tracker);

    // nose_point: an (x, y) pair of camera fractions, or none.
    void update_nose_box(const Value& nose_point = Value());
    void remove_nose_box();
    // nose_box_centre: an (x, y) pair; stored through the settings editor and read back.
    void update_nose_box_centre(const Value& nose_box_centre);

    // The functions events.json may bind, by function name, bound to this object.
    std::vector<std::pair<std::string, HandlerFunc>> handler_functions();
    double nose_box_size() const { return _nose_box_size; }
    const Value& centre_x() const { return nose_box_centre_X; }
    const Value& centre_y() const { return nose_box_centre_Y; }

private:
    View& _view;
    double _nose_box_size;
    Value nose_box_centre_X;
    Value nose_box_centre_Y;
};

}  // namespace zv
