#pragma once
// Puts gesture definitions of gestures.json into the model, building the input module a
// definition belongs to when the model lacks it.
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/model.h"
#include "scripts/core/module.h"
#include "scripts/tools/json_editors/gesture_editor.h"

namespace zv {

class GestureLoader {
public:
    // Reads gestures.json; modules are built from the registered module kinds.
    GestureLoader();

    // A name defined under several modules goes to the first of them in file order only; a
    // name no module defines is skipped. KeyError (the module name) for a module group with
    // no registered kind, when one of its gestures needs a new module. All or nothing: when
    // one fails, what the call had added is taken out again.
    void add_gestures_to_model(Model& model, const NameSet& gesture_names) const;
    bool defines(const std::string& gesture_name) const;

private:
    GestureDocument _gestures;
};

}  // namespace zv
