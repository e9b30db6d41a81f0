#pragma once
// Editor of mode_controller.json ("modes", "iteration_order", "current_mode"): every array is
// held as a set; adds a mode without events and removes a mode.
#include <string>

#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

class ModeEditor : public JSONEditor {
public:
    ModeEditor();

    // `path` is "modes/<mode>"; a mode that "modes" lacks is no error.
    void remove(const std::string& path);
    // `path` is "modes": adds the mode `value` with no events (empties an existing one).
    void add(const std::string& path, const std::string& value);
};

}  // namespace zv
