#include "scripts/gesture_event_handlers/nose_box.h"

#include "scripts/tools/config.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {
constexpr const char* kElement = "nose_box_display_element";
constexpr const char* kSize = "events/nose_tracking/nose_box_percentage_size";
constexpr const char* kCentreX = "events/nose_tracking/nose_box_centre_X";
constexpr const char* kCentreY = "events/nose_tracking/nose_box_centre_Y";
}  // namespace

NoseBox::NoseBox(View& view, MonitorTracker&) : _view(view) {
    Config config;
    _nose_box_size = config.get_data(kSize).as_float();
    nose_box_centre_X = config.get_data(kCentreX);
    nose_box_centre_Y = config.get_data(kCentreY);
    update_nose_box();
}

void NoseBox::update_nose_box(const Value& nose_point) {
    _view.update_display_element(
        kElement, Value::dict({{"nose_box_size", _nose_box_size},
                               {"nose_point", nose_point},
                               {"nose_box_centre", Value::tuple({nose_box_centre_X, nose_box_centre_Y})}}));
}

void NoseBox::remove_nose_box() {
    _view.update_display_element(
        kElement, Value::dict({{"nose_box_size", Value()}, {"nose_point", Value()}, {"nose_box_centre", Value()}}));
}

void NoseBox::update_nose_box_centre(const Value& nose_box_centre) {
    Config config;
    config.get_editor().update(kCentreX, nose_box_centre[0]);
    config.get_editor().update(kCentreY, nose_box_centre[1]);
    nose_box_centre_X = config.get_data(kCentreX);
    nose_box_centre_Y = config.get_data(kCentreY);
}

}  // namespace zv
