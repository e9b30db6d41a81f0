/*
 * Publishes the box's size, its centre and the current nose point to the view as one display
 * element, and moves the centre through the settings editor. The settings fill the fields first,
 * the constructor then publishes once, and bound triggers later publish, clear or move the box.
 * Moving the centre publishes nothing itself, so the new place shows with the next
 * update_nose_box.
 */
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
    // All reads come before the commit is returned: if one throws, none of the three fields has
    // changed. The binding must precede the first publication, since _nose_box_size has no initial
    // value.
    _bind_settings([this](const Settings& settings) -> SettingsCommit {
        const double size = settings.number(kSize);
        const Value x = settings.get(kCentreX);
        const Value y = settings.get(kCentreY);
        return [=, this] {
            _nose_box_size = size;
            nose_box_centre_X = x;
            nose_box_centre_Y = y;
        };
    });
    update_nose_box();
}

void NoseBox::update_nose_box(const Value& nose_point) {
    _view.update_display_element(
        kElement, Value::dict({{"nose_box_size", _nose_box_size},
                               {"nose_point", nose_point},
                               {"nose_box_centre", Value::tuple({nose_box_centre_X, nose_box_centre_Y})}}));
}

void NoseBox::remove_nose_box() {
    // The element keeps its three keys with none as their values; the fields stay untouched, so a
    // later update_nose_box brings the same box back.
    _view.update_display_element(
        kElement, Value::dict({{"nose_box_size", Value()}, {"nose_point", Value()}, {"nose_box_centre", Value()}}));
}

void NoseBox::update_nose_box_centre(const Value& nose_box_centre) {
    // In force at once: the head module and the nose pointer measure from the new centre in the
    // frame that moved it.
    Config config;
    config.get_editor().update_in_force(kCentreX, nose_box_centre[0]);
    config.get_editor().update_in_force(kCentreY, nose_box_centre[1]);
    // Read back rather than copied from the argument, so the fields hold what the settings now
    // hold.
    nose_box_centre_X = config.get_data(kCentreX);
    nose_box_centre_Y = config.get_data(kCentreY);
}

std::vector<std::pair<std::string, HandlerFunc>> NoseBox::handler_functions() {
    // None passes through as none, so a trigger without a nose point still publishes the box. Only
    // show_nose_box accepts that; the centre's signature admits a point alone.
    auto point = [](const TriggerArg& a) {
        if (a.is_none()) return Value();
        return Value::tuple({a.as_point().x, a.as_point().y});
    };
    return {
        {"show_nose_box",
         {[this, point](const TriggerArgs& args) { update_nose_box(args.has(0) ? point(args[0]) : Value()); },
          Signature{{ParamShape{arg::None | arg::Point, true}}}, "NoseBox.update_nose_box"}},
        {"update_nose_box_centre",
         {[this, point](const TriggerArgs& args) { update_nose_box_centre(point(args[0])); },
          Signature{{ParamShape{arg::Point, false}}}, "NoseBox.update_nose_box_centre"}},
        {"remove_nose_box",
         {[this](const TriggerArgs&) { remove_nose_box(); }, Signature{}, "NoseBox.remove_nose_box"}},
    };
}

}  // namespace zv
