#include "scripts/gesture_event_handlers/edit_config_file.h"

namespace zv {

void EditConfigFile::switch_boolean(const std::string& path) {
    const bool on = _config.get_data(path).truthy();
    // Given as text, so the editor converts it to a boolean as any text update.
    _config.get_editor().update_in_force(path, Value(on ? "false" : "true"));
}

}  // namespace zv
