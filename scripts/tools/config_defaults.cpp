/*
 * Completes a user's settings tree from the built-in defaults and words a one-line note of what
 * was added. The recursion walks the defaults, not the user's tree, so keys that exist only in the
 * user's tree are neither visited nor reported. The key paths it collects on the way down are what
 * the note lists.
 */
#include "scripts/tools/config_defaults.h"

#include <algorithm>
#include <array>

#include "scripts/tools/json_editors/json_text.h"

namespace zv {

namespace {

// Objects from names a person chooses to records: the shipped names are examples, not settings.
constexpr std::array<const char*, 4> kNamedByPerson{
    "body_gestures/extremity_triggers", "body_gestures/exercises", "events/gamepad_mode_keys/walking_extremities",
    "events/gamepad_mode_keys/button_extremities"};

// Both values must be dicts; the caller and the recursive call check that first. `path` is empty
// at the root, so a key "b" inside "a" is reported as "a/b".
void fill_in(Value& settings, const Value& defaults, const std::string& path, std::vector<std::string>& added) {
    for (const auto& [key, value] : defaults.as_dict()) {
        const std::string at = path.empty() ? key.str() : path + "/" + key.str();
        const Value* own = settings.as_dict().find(key);
        // Presence alone decides: a key whose value is null or of another kind than the default's
        // keeps that value.
        if (!own) {
            // A deep copy, so that later edits of the user's tree cannot reach the long-lived
            // defaults.
            settings.as_dict().set(key, value.deep_copy());
            added.push_back(at);
        } else if (own->is_dict() && value.is_dict() &&
                   std::find(kNamedByPerson.begin(), kNamedByPerson.end(), at) == kNamedByPerson.end()) {
            Value object = *own;  // the same object: filled in place
            fill_in(object, value, at, added);
        }
    }
}

}  // namespace

const Value& shipped_settings() {
    static const Value settings = json_loads(shipped_config_text());
    return settings;
}

std::vector<std::string> fill_in_settings(Value& settings, const Value& defaults) {
    std::vector<std::string> added;
    if (settings.is_dict() && defaults.is_dict()) fill_in(settings, defaults, "", added);
    return added;
}

std::string filled_in_note(const std::vector<std::string>& paths) {
    std::string names;
    for (const auto& path : paths) names += (names.empty() ? "" : ", ") + path;
    return "config.json lacks " + std::to_string(paths.size()) + (paths.size() == 1 ? " setting" : " settings") +
           " of this version; the program's own values stand in (the file is left as it is): " + names;
}

}  // namespace zv
