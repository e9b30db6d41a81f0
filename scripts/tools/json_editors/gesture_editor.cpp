/*
 * Turns the boolean maps of gestures.json into sets of primitives for readers, and lets gestures
 * be added or removed in the held tree. Both ways of reading go through one conversion that checks
 * each state, while additions are validated before they reach the base. Changes stay in memory
 * until `save`.
 */
#include "scripts/tools/json_editors/gesture_editor.h"

#include <iostream>

#include "scripts/core/errors.h"

namespace zv {

const std::vector<std::string> MODULES{"head", "hand", "body", "eye", "speech"};

GestureEditor::GestureEditor() : JSONEditor("gestures.json") {
    // A gesture that requires nothing would be active on every frame: refuse it at once.
    for (const auto& [module, gestures] : data_.as_dict()) {
        // A module whose value is not a dict passes here, but `get_all_data` throws a TypeError on
        // it.
        if (!gestures.is_dict()) continue;
        for (const auto& [name, gesture] : gestures.as_dict())
            if (gesture.is_dict() && gesture.as_dict().empty())
                throw GeneralError("Gesture must have at least 1 primitive: " + module.str() + "/" + name.str());
    }
}

// `where` serves only the error message. An empty dict gives an empty set here; the constructor
// and `validate_gesture` are what refuse one.
PrimitiveSet GestureEditor::definition(const std::string& where, const Value& gesture) {
    if (!gesture.is_dict()) throw TypeError("Gestures must be of type dict: " + where);
    PrimitiveSet set;
    for (const auto& [primitive, state] : gesture.as_dict()) {
        // Only true and false count as states; a number such as 1 is refused, not converted.
        if (!state.is_bool())
            throw GeneralError("Invalid gesture value for " + primitive.str() + ", must be of type bool, not " +
                               state.type_name());
        set.insert(Primitive(primitive.str(), state.as_bool()));
    }
    return set;
}

GestureDocument GestureEditor::get_all_data() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    GestureDocument out;
    for (const auto& [module, gestures] : data_.as_dict()) {
        if (!gestures.is_dict()) throw TypeError("Gestures must be of type dict: " + module.str());
        GestureDefinitions defs;
        for (const auto& [name, gesture] : gestures.as_dict())
            defs.emplace_back(name.str(), definition(module.str() + "/" + name.str(), gesture));
        out.emplace_back(module.str(), std::move(defs));
    }
    return out;
}

// Hides the base's non-virtual `get_data`, so a call through a JSONEditor reference returns the
// raw value, not a set.
PrimitiveSet GestureEditor::get_data(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto parts = split_path(path);
    Value gesture;
    try {
        // `_traverse_json` reports a missing component as KeyError; it is turned into
        // GeneralError, the type this class uses for a bad path.
        gesture = _traverse_json(parts).as_dict().at(Value(parts.back()));
    } catch (const KeyError&) {
        throw GeneralError(PATH_DOES_NOT_EXIST);
    }
    return definition(path, gesture);
}

void GestureEditor::remove(const std::string& path) {
    // The comparison is with the whole path: "head" is refused, while "head/" followed by a
    // gesture name goes on to the lookup.
    for (const auto& m : MODULES)
        if (path == m) throw GeneralError("You almost deleted an entire modules worth of gestures, try fixing your path.");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto parts = split_path(path);
    Value holder = _traverse_json(parts);
    if (!holder.is_dict()) throw GeneralError(parts.back() + " is not in the JSON file");
    // Taken before the erase so that the entry can still be printed once it has left the tree.
    Value removed = holder.as_dict().at(Value(parts.back()));
    holder.as_dict().erase(Value(parts.back()));
    std::cout << removed.str() << std::endl;
}

void GestureEditor::add(const std::string& path, const Value& gesture) {
    // Conversion and validation come before the lock and the store, so a refused definition leaves
    // the tree untouched.
    Value record = _to_correct_type(gesture);
    Value name = validate_gesture(record);
    record.as_dict().erase(Value("name"));
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    JSONEditor::add(path, record, name.str());
}

Value GestureEditor::validate_gesture(const Value& gesture) {
    if (!gesture.is_dict()) throw TypeError("Gestures must be of type dict");
    for (const auto& [key, value] : gesture.as_dict()) {
        if (key == Value("name")) continue;
        if (!value.is_bool())
            throw GeneralError("Invalid gesture value for " + key.str() + ", must be of type bool, not " +
                               value.type_name());
    }
    if (!gesture.contains(Value("name"))) throw GeneralError("Missing gesture name param");
    // The name is known to be present, so a size of 1 means there is nothing besides it.
    if (gesture.size() == 1) throw GeneralError("Gesture must have at least 1 primitive");
    return gesture["name"];
}

}  // namespace zv
