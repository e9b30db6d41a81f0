/*
 * Checks settings while an event is being built and writes the body mode. A member that is absent
 * or a key that is refused throws with the event type and the setting path attached, so the
 * failing entry in the configuration can be found from the message.
 */
#include "scripts/gesture_events/body_event_settings.h"

#include "scripts/platform/os.h"

namespace zv::events {

std::string setting_place(const std::string& event_type, const std::string& path) {
    return " (" + event_type + ": " + path + ")";
}

void set_body_mode(const std::string& mode) {
    Config().get_editor().update_in_force("modules/body/mode", Value(mode));
}

const Value& member(const Value& object, const std::string& key, const std::string& event_type,
                    const std::string& path) {
    // The result refers into `object`, which has to stay alive as long as the reference is used.
    const Value* found = object.as_dict().find(Value(key));
    if (!found) throw KeyError({Value(key).repr(), setting_place(event_type, path)});
    return *found;
}

std::string scan_code_key(const Value& key, const std::string& event_type, const std::string& path) {
    if (!key.is_text() || !platform::resolve_key(platform::KeyVocabulary::scan_code, key.as_text()))
        throw ValueError({key.repr() + " is not a scan-code key name", setting_place(event_type, path)});
    return key.as_text();
}

std::optional<std::string> action_key(const std::string& action, const Value& key,
                                      const std::string& event_type, const std::string& path) {
    // So null is refused for "key_press", while for "click" it gives nullopt.
    if (action == "key_press" || action == "key_down") return scan_code_key(key, event_type, path);
    if (key.is_none()) return std::nullopt;
    if (!key.is_text()) throw TypeError({"a key is text or null, not " + key.repr(), setting_place(event_type, path)});
    return key.as_text();
}

}  // namespace zv::events
