/*
 * Ties each extremity trigger to a game key or click and to its circle in the preview. Touching
 * sends a key down only for "key_down", while presses and clicks wait for release_action. A held
 * key therefore needs release_action with the same type and key to come up again. The circles are
 * set once, guarded by a flag that clear_extremity_circles resets.
 */
#include "scripts/gesture_event_handlers/extremity_actions.h"

#include "scripts/gesture_event_handlers/extremity_circles.h"
#include "scripts/tools/config.h"

namespace zv {

ExtremityActions::ExtremityActions(ExtremityCircles& extremity_circles) : _extremity_circles(extremity_circles) {}

void ExtremityActions::set_extremity_circles(const std::optional<std::vector<std::string>>& extremities) {
    // Returns before the configuration is consulted, so repeated calls while the circles are shown
    // neither read it again nor reset the counts.
    if (_circles_displaying) return;
    _extremity_circles.set_extremity_circles_dict(
        extremities ? *extremities : Config().get_editor().get_activated_gesture_names("extremity_triggers"));
    // Reached only if the circles were accepted: a trigger without usable coordinates throws
    // above, and the next call tries afresh.
    _circles_displaying = true;
}

void ExtremityActions::trigger_action(const std::string& extremity, const std::string& action_type, int64_t repeats,
                                      const std::optional<std::string>& key) {
    _extremity_circles.update_extremity_circle(extremity, repeats, true);
    if (action_type == "key_down" && key) _keyboard.key_down(*key);
}

void ExtremityActions::held_action(const std::string& action_type, const std::optional<std::string>& key) {
    if (action_type == "key_down" && key) _keyboard.key_down(*key);
}

void ExtremityActions::release_action(const std::string& extremity, const std::string& action_type, int64_t repeats,
                                      const std::optional<std::string>& key) {
    _extremity_circles.update_extremity_circle(extremity, repeats, false);
    // One touch gives one press or click, however long it lasted, because held_action ignores
    // these types.
    if (action_type == "key_press") {
        if (key) _keyboard.key_press(*key);
    } else if (action_type == "left_click") {
        _clicker.left_click();
    } else if (action_type == "right_click") {
        _clicker.right_click();
    } else if (action_type == "key_down") {
        if (key) _keyboard.key_up(*key);
    }
}

void ExtremityActions::clear_extremity_circles() {
    _extremity_circles.clear_extremity_circles();
    _circles_displaying = false;
}

}  // namespace zv
