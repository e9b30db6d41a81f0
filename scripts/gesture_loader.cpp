/*
 * Looks up gesture names in the loaded definitions and adds them to a model, creating input
 * modules on demand. Two lists record what a call has changed, so that a failure can be undone
 * before the exception goes on to the caller.
 */
#include "scripts/gesture_loader.h"

#include <algorithm>

#include "scripts/core/errors.h"

namespace zv {

GestureLoader::GestureLoader() : _gestures(GestureEditor().get_all_data()) {}

bool GestureLoader::defines(const std::string& gesture_name) const {
    for (const auto& [module_name, definitions] : _gestures)
        for (const auto& definition : definitions)
            if (definition.first == gesture_name) return true;
    return false;
}

void GestureLoader::add_gestures_to_model(Model& model, const NameSet& gesture_names) const {
    std::vector<std::string> added, created;
    try {
        for (const auto& gesture_name : gesture_names) {
            for (const auto& [module_name, definitions] : _gestures) {
                auto definition = std::find_if(definitions.begin(), definitions.end(),
                                               [&](const auto& d) { return d.first == gesture_name; });
                if (definition == definitions.end()) continue;
                // Read anew for each gesture, because an earlier one in this call may have created
                // the module.
                const auto loaded = model.get_module_names();
                if (std::find(loaded.begin(), loaded.end(), module_name) == loaded.end()) {
                    ModuleKind* kind = find_module_kind(module_name);
                    // Thrown inside the try block, so gestures added before the unknown module are
                    // taken back as well.
                    if (!kind) throw KeyError({module_name});
                    model.add_module(module_name, kind->create());
                    created.push_back(module_name);
                }
                // Only a gesture that `add_gesture` reports as added is recorded; a rollback must
                // not name one this call did not add.
                if (model.add_gesture(module_name, gesture_name, definition->second)) added.push_back(gesture_name);
                // Later groups defining the same name would only load modules that get nothing.
                break;
            }
        }
    } catch (...) {
        // A half-loaded mode would leave modules running that no event listens to.
        model.take_back(added, created);
        throw;
    }
}

}  // namespace zv
