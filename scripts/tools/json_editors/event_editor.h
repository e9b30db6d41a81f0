#pragma once
// Editor of events.json: every array is held as a tuple; adds, removes and validates records.
#include <string>
#include <vector>

#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

// The keys of a record given to `add`, in order.
extern const std::vector<std::string> REQUIRED_ATTRS;

class EventEditor : public JSONEditor {
public:
    EventEditor();

    // Takes the entry that `path` names out of the document.
    void remove(const std::string& path);
    // Validates a record (a dict, or its text form) holding the four fields and "name", and
    // stores it without "name" under that name in the object at `path` ("" is the top level).
    void add(const std::string& path, const Value& event);
    // Returns the record's "name"; TypeError / KeyError on the first fault.
    static Value validate_event(const Value& event);
};

}  // namespace zv
