/*
 * Builds a record for each trigger circle from the configuration and hands all of them to the view
 * whenever one changes. Setting the circles fills a store of centres and a radius, from which the
 * inactive records are made. Updates then replace single records, taking the centre from the old
 * record and the radius from the store.
 */
#include "scripts/gesture_event_handlers/extremity_circles.h"

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {

// The size is tested before either element is read, so a short sequence ends in the ValueError.
// The pair is rebuilt as a tuple whatever kind of sequence was configured.
Value centre_of(const std::string& name, const Value& trigger) {
    const Value& coordinates = trigger.as_dict().at(Value("coordinates"));
    if (!coordinates.is_sequence() || coordinates.size() != 2 || !coordinates[0].is_number() ||
        !coordinates[1].is_number())
        throw ValueError({"The coordinates of extremity trigger '" + name + "' are not two numbers: ",
                          coordinates.repr()});
    return Value::tuple({coordinates[0], coordinates[1]});
}

}  // namespace

ExtremityCircles::ExtremityCircles(View& view) : _view(view) {}

void ExtremityCircles::publish(const Value& circles) {
    _view.update_display_element("extremity_circles_element", Value::dict({{"extremity_circles_dict", circles}}));
}

void ExtremityCircles::set_extremity_circles_dict(const std::optional<std::vector<std::string>>& activated_extremities) {
    if (activated_extremities) {
        const Settings settings = Settings::reading();
        const Value triggers = settings.get("body_gestures/extremity_triggers");
        // Collected in a local, since centre_of or a missing trigger may throw part way through
        // the names.
        Value coordinates = Value::dict();
        for (const auto& name : *activated_extremities)
            if (!coordinates.as_dict().contains(Value(name)))
                coordinates.as_dict().set(Value(name), centre_of(name, triggers.as_dict().at(Value(name))));
        // The body module tests a touch against the disc of this radius: the preview draws that disc.
        const double radius = settings.number("modules/body/extremity_circle_radius");
        // Both members are replaced only after every read has succeeded, so centres and radius
        // belong to the same call.
        _extremity_coordinates = coordinates;
        _radius = Value(radius);
    }
    Value circles = Value::dict();
    for (const auto& [name, centre] : _extremity_coordinates.as_dict())
        circles.as_dict().set(name, Value::tuple({centre, false, 0, _radius}));
    _extremity_circles_dict = circles;
    publish(_extremity_circles_dict);
}

void ExtremityCircles::update_extremity_circle(const std::string& extremity, int64_t repeats, bool activated) {
    Dict& circles = _extremity_circles_dict.as_dict();
    const Value* record = circles.find(Value(extremity));
    // Copied out before the record is replaced, because the pointer leads into the dictionary that
    // set changes.
    Value centre = record ? (*record)[0] : Value();
    // With radius 40, ((320, 240), false, 0, 40) updated with 3 repeats and activated true becomes
    // ((320, 240), true, 3, 40).
    circles.set(Value(extremity), Value::tuple({centre, activated, Value(static_cast<long long>(repeats)), _radius}));
    publish(_extremity_circles_dict);
}

void ExtremityCircles::clear_extremity_circles() { publish(Value::dict()); }

}  // namespace zv
