/*
 * Adds, checks and removes event records in a document whose arrays are tuples. An added record is
 * converted, validated and stripped of its name before the base stores it under that name. Changes
 * stay in memory until `save`.
 */
#include "scripts/tools/json_editors/event_editor.h"

#include "scripts/core/errors.h"

namespace zv {

const std::vector<std::string> REQUIRED_ATTRS{"type", "args", "bodypart_names_to_type", "triggers", "name"};

EventEditor::EventEditor() : JSONEditor("events.json", IterType::Tuple) {}

void EventEditor::remove(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto parts = split_path(path);
    // The holder shares its dict with the tree, so erasing through it changes the document; a
    // missing path throws before that.
    Value holder = _traverse_json(parts);
    holder.as_dict().erase(Value(parts.back()));
}

void EventEditor::add(const std::string& path, const Value& event) {
    Value record = _to_correct_type(event);
    Value name = validate_event(record);
    record.as_dict().erase(Value("name"));
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JSONEditor::add(path, record, name.str());
}

Value EventEditor::validate_event(const Value& event) {
    if (!event.is_dict()) throw TypeError("Events must be of type dict");
    for (const auto& [key, value] : event.as_dict()) {
        bool known = false;
        for (const auto& attr : REQUIRED_ATTRS) known = known || key == Value(attr);
        if (!known) throw KeyError("Invalid event attribute: " + key.str());
    }
    // Keys are unique and all known by now, so the count alone proves completeness: four keys mean
    // one is missing.
    if (event.size() < REQUIRED_ATTRS.size()) throw KeyError("Missing event attribute");
    return event["name"];
}

}  // namespace zv
