#pragma once
// The input module "head": one tracker "head", head positions, head gestures and the face
// landmark detector.
#include "scripts/core/module.h"

namespace zv {

class HeadModule : public Module {
public:
    HeadModule();
    // The kind shared by every head module; usable before any instance exists.
    static ModuleKind& kind();
};

}  // namespace zv
