#pragma once
// Editor of gestures.json (module -> gesture name -> primitive name -> required state). Hands
// the definitions out as sets of Primitive; adds, removes and validates definitions. A file
// holding a gesture without any primitive is refused when it is read.
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/gesture.h"
#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

// The module names of the file, in order.
extern const std::vector<std::string> MODULES;

// Gesture name -> definition, in file order.
using GestureDefinitions = std::vector<std::pair<std::string, PrimitiveSet>>;
// Module (top-level key) -> its gestures, in file order.
using GestureDocument = std::vector<std::pair<std::string, GestureDefinitions>>;

class GestureEditor : public JSONEditor {
public:
    GestureEditor();

    // The gesture form of the whole document (the held document is not changed).
    GestureDocument get_all_data();
    // The definition at "module/gesture"; GeneralError "JSON path does not exist" when absent.
    PrimitiveSet get_data(const std::string& path);
    // Takes the entry at `path` out (printing it); a bare module name is refused.
    void remove(const std::string& path);
    // Validates a definition (a dict, or its text form) with "name" and boolean primitive
    // states, and stores it without "name" under that name in the object at `path`.
    void add(const std::string& path, const Value& gesture);
    // Returns the definition's "name"; TypeError / GeneralError on the first fault.
    static Value validate_gesture(const Value& gesture);

private:
    static PrimitiveSet definition(const std::string& where, const Value& gesture);
};

}  // namespace zv
