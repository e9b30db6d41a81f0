#pragma once
// The body module of the shipped data with chosen landmarks in place of the pose tracker: the
// real detector, position, pose classifier (over the generated samples, built once a process)
// and smoother, fed a synthetic person frame by frame.
#include <memory>
#include <vector>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/body_module/body_position.h"
#include "scripts/core/module.h"
#include "tests/support/data_folder.h"

namespace zv::test {

class ScriptedBody {
public:
    // Copies the shipped data files into `data`, links the body models, reads the body
    // position's class settings and installs the classifier and a fresh smoother.
    ScriptedBody();
    // Puts back the classifier and smoother that were installed before.
    ~ScriptedBody();
    ScriptedBody(const ScriptedBody&) = delete;
    ScriptedBody& operator=(const ScriptedBody&) = delete;

    // The landmarks the tracker hands over from now on (not copied); null: no person found.
    static void show(const std::vector<PoseLandmark>* landmarks);

    // The body module's own kind with the scripted landmarks as its pose source.
    ModuleKind kind;
    TempDataFolder data;

private:
    std::shared_ptr<PoseClassification> previous_classifier_;
    std::shared_ptr<EMASmoothing> previous_smoother_;
};

}  // namespace zv::test
