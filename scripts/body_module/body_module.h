#pragma once
// The input module "body": one tracker "body", body positions, body gestures and the body
// landmark detector. Its kind's pre-initialisation builds the pose classifier and smoother that
// every body position of the process shares.
#include "scripts/core/module.h"

namespace zv {

class BodyModule : public Module {
public:
    BodyModule();
    // The kind shared by every body module; usable before any instance exists.
    static ModuleKind& kind();
    // Builds the shared classifier (loading every pose sample of both modes) and smoother.
    static void _do_pre_initialization();
};

}  // namespace zv
