#include "scripts/head_module/head_module.h"

#include "scripts/head_module/head_gesture.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_position.h"

namespace zv {

HeadModule::HeadModule() : Module(kind()) {}

ModuleKind& HeadModule::kind() {
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "HeadModule";
        k.dropout_setting = "modules/head/dropout_time";
        k.away_setting = "modules/head/away_time";
        k.tracker_names = {"head"};
        k.position_class = position_class<HeadPosition>();
        k.gesture_class = gesture_class<HeadGesture>();
        k.landmark_detector_class = landmark_detector_class<HeadLandmarkDetector>();
        k.module_class = [] { return std::make_shared<HeadModule>(); };
        // Every face position computes all of its primitives, so a missing setting would fail
        // in every frame with a face: refuse it when a head gesture is added.
        k.check_gesture = [](const std::string&, const PrimitiveSet&) { HeadPosition::check_settings(); };
        return k;
    }();
    return kind;
}

}  // namespace zv
