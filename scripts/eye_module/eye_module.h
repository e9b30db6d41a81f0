#pragma once
// The input module "eye": tracker "eye", eye positions, eye gestures and the eye landmark
// detector, which loads its networks when the module is created.
#include "scripts/core/module.h"

namespace zv {

class EyeModule : public Module {
public:
    EyeModule();
    // The kind shared by every eye module; usable before any instance exists.
    static ModuleKind& kind();
};

}  // namespace zv
