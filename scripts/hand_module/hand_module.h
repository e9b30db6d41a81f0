#pragma once
// The input module "hand": trackers "Left" and "Right", hand positions, hand gestures and the
// hand landmark detector.
#include "scripts/core/module.h"

namespace zv {

class HandModule : public Module {
public:
    HandModule();
    // The kind shared by every hand module; usable before any instance exists.
    static ModuleKind& kind();
};

}  // namespace zv
