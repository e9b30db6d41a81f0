#pragma once
// The trigger circles of the preview: trigger name -> ((x, y), activated, repeats, radius), handed
// whole to "extremity_circles_element" on every change. Centres are the triggers' configured
// "coordinates" (preview pixels) and the radius "modules/body/extremity_circle_radius", the disc
// a touch is tested against, both read when names are given. One instance per handler registry,
// shared by the extremity, walking and gamepad actions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/tools/value.h"

namespace zv {

class View;

class ExtremityCircles {
public:
    // Publishes nothing until the first operation.
    explicit ExtremityCircles(View& view);

    // One inactive circle with count 0 per given name (a name given twice once), at the centre
    // configured under "body_gestures/extremity_triggers"; without names, the names and centres
    // of the last call that gave some. A missing trigger or a centre that is not two numbers
    // fails (KeyError, ValueError) before anything changes.
    void set_extremity_circles_dict(const std::optional<std::vector<std::string>>& activated_extremities = std::nullopt);
    // Sets one circle; a name without a circle is appended with no centre (not drawn).
    void update_extremity_circle(const std::string& extremity, int64_t repeats = 0, bool activated = false);
    // Shows nothing, keeping the circles: the next update shows them all again.
    void clear_extremity_circles();

private:
    void publish(const Value& circles);

    View& _view;
    Value _extremity_coordinates = Value::dict();  // name -> (x, y)
    Value _radius;                                 // none until names are given
    Value _extremity_circles_dict = Value::dict();
};

}  // namespace zv
