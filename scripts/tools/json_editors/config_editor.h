#pragma once
// Editor of config.json, with the two queries that list the activated body gestures.
#include <string>
#include <vector>

#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

class ConfigEditor : public JSONEditor {
public:
    // Loads config.json and fills in, in memory, the settings it lacks from the program's own
    // (config_defaults.h).
    ConfigEditor();

    // The key paths filled in when the file was loaded.
    const std::vector<std::string>& filled_in() const { return _filled_in; }

    // "extremity_triggers" lists the activated triggers; any other text the activated states of
    // the activated exercises of the current exercise mode ("modules/body/mode"), in file order.
    std::vector<std::string> get_activated_gesture_names(const std::string& gesture_type);
    // The same names, each mapped to its live object of the settings tree.
    Value get_activated_gestures(const std::string& gesture_type);

private:
    template <typename F>
    void for_each_activated(const std::string& gesture_type, F&& visit);

    std::vector<std::string> _filled_in;
};

}  // namespace zv
