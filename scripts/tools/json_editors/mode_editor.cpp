/*
 * Limits the general JSON editor to two edits of the mode table. Both check the split path before
 * anything else and throw GeneralError when it does not fit, so a refused edit leaves the data as
 * it was.
 */
#include "scripts/tools/json_editors/mode_editor.h"

#include "scripts/core/errors.h"

namespace zv {

ModeEditor::ModeEditor() : JSONEditor("mode_controller.json", IterType::Set) {}

void ModeEditor::remove(const std::string& path) {
    auto parts = split_path(path);
    if (parts.front() != "modes") throw GeneralError("Only modes can be removed from the mode_controller JSON");
    // "modes" alone is refused under its own name, "modes/a/b" under the name "a".
    if (parts.size() != 2) {
        const std::string& element = parts.size() > 1 ? parts[1] : parts[0];
        throw GeneralError("Cannot remove element'" + element + "' as it is not a mode");
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Value modes = get_data("modes");
    if (!modes.is_dict()) throw TypeError(std::string("'") + modes.type_name() + "' object has no entries");
    modes.as_dict().erase(Value(parts[1]));
}

void ModeEditor::add(const std::string& path, const std::string& value) {
    auto parts = split_path(path);
    if (parts.front() != "modes" || parts.size() > 1)
        throw GeneralError("Only modes can be added to the mode_controller JSON");
    JSONEditor::add(path, Value::list(), value);
}

}  // namespace zv
