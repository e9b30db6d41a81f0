#pragma once
// Editor of in_air_keyboard.json ("layouts", "holdable_special_keys", "keys").
#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

class InAirKeyboardEditor : public JSONEditor {
public:
    InAirKeyboardEditor() : JSONEditor("in_air_keyboard.json") {}
};

}  // namespace zv
