/*
 * Keeps config.json's tree complete with the shipped settings and adds to the base editor a count
 * of saves, a listener for changes made in memory, and a walk over activated gestures. The base's
 * recursive mutex also guards the listener and its id, while the save count is atomic and is read
 * without it. Both gesture queries run the same walk and differ only in what they collect.
 */
#include "scripts/tools/json_editors/config_editor.h"

#include "scripts/core/errors.h"
#include "scripts/tools/config_defaults.h"

namespace zv {

ConfigEditor::ConfigEditor() : JSONEditor("config.json") {
    // A file kept from an earlier version lacks the settings added since: the program's own
    // values stand in for them, in memory only.
    _filled_in = fill_in_settings(data_, shipped_settings());
}

void ConfigEditor::save() {
    JSONEditor::save();
    // Counted only after the base save has returned, so a save that throws leaves the count as it
    // was.
    ++_saves;
}

void ConfigEditor::update_in_force(const std::string& path, const Value& val) {
    InForceListener listener;
    Value stored;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        update(path, val);
        // Read back because `update` may have converted a text; the deep copy shares no containers
        // with the tree.
        stored = get_data(path).deep_copy();
        listener = _listener;
    }
    if (listener) listener(path, stored);
}

unsigned ConfigEditor::listen_in_force(InForceListener listener) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    _listener = std::move(listener);
    return ++_listener_id;
}

void ConfigEditor::stop_listening_in_force(unsigned id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With ids 1 and then 2 handed out, a late call with 1 leaves the second listener in place.
    if (id == _listener_id) _listener = nullptr;
}

template <typename F>
void ConfigEditor::for_each_activated(const std::string& gesture_type, F&& visit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (gesture_type == "extremity_triggers") {
        Value triggers = get_data("body_gestures/extremity_triggers");
        for (const auto& [name, trigger] : triggers.as_dict())
            if (trigger.as_dict().at(Value("activated")).truthy()) visit(name, trigger);
        return;
    }
    Value mode = get_data("modules/body/mode");
    Value exercises = get_data("body_gestures/exercises/" + mode.str());
    for (const auto& [exercise_name, exercise] : exercises.as_dict()) {
        if (!exercise.as_dict().at(Value("activated")).truthy()) continue;
        for (const auto& [state_name, state] : exercise.as_dict().at(Value("states")).as_dict())
            if (state.as_dict().at(Value("activated")).truthy()) visit(state_name, state);
    }
}

std::vector<std::string> ConfigEditor::get_activated_gesture_names(const std::string& gesture_type) {
    std::vector<std::string> names;
    for_each_activated(gesture_type, [&](const Value& name, const Value&) { names.push_back(name.str()); });
    return names;
}

Value ConfigEditor::get_activated_gestures(const std::string& gesture_type) {
    Value out = Value::dict();
    // A state name found in two activated exercises takes one key here but appears twice in the
    // name list.
    for_each_activated(gesture_type, [&](const Value& name, const Value& obj) { out.as_dict().set(name, obj); });
    return out;
}

}  // namespace zv
