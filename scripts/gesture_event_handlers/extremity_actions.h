#pragma once
// The handler of the extremity trigger events: a scan-code key held while an extremity stays on
// its target, or a key press or click when it leaves, and the trigger circles in step. One per
// handler registry; every registry lookup of its functions shows the circles first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"

namespace zv {

class ExtremityCircles;

// Its game keyboard's settings are taken up with the handler's.
class ExtremityActions : public SettingsUser {
public:
    SettingsCommit read_settings(const Settings& settings) const override { return _keyboard.read_settings(settings); }

    explicit ExtremityActions(ExtremityCircles& extremity_circles);

    // Once until cleared: shows the given circles, or those of every activated trigger of the
    // configuration.
    void set_extremity_circles(const std::optional<std::vector<std::string>>& extremities = std::nullopt);
    // The circle turns active; "key_down" sends the key down.
    void trigger_action(const std::string& extremity, const std::string& action_type, int64_t repeats = 0,
                        const std::optional<std::string>& key = std::nullopt);
    // "key_down" sends the key down again.
    void held_action(const std::string& action_type, const std::optional<std::string>& key = std::nullopt);
    // The circle turns inactive; then "key_press" presses the key, "left_click" and
    // "right_click" click, "key_down" lets the key up.
    void release_action(const std::string& extremity, const std::string& action_type, int64_t repeats = 0,
                        const std::optional<std::string>& key = std::nullopt);
    void clear_extremity_circles();

    bool circles_displaying() const { return _circles_displaying; }

private:
    ExtremityCircles& _extremity_circles;
    pydirect_directx_actions::Keyboard _keyboard;
    pydirect_directx_actions::Clicker _clicker;
    bool _circles_displaying = false;
};

}  // namespace zv
