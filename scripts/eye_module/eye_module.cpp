#include "scripts/eye_module/eye_module.h"

#include "scripts/eye_module/eye_gesture.h"
#include "scripts/eye_module/eye_landmark_detector.h"
#include "scripts/eye_module/eye_position.h"

namespace zv {

EyeModule::EyeModule() : Module(kind()) {}

ModuleKind& EyeModule::kind() {
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "EyeModule";
        k.tracker_names = {"eye"};
        k.position_class = position_class<EyePosition>();
        k.gesture_class = gesture_class<EyeGesture>();
        k.landmark_detector_class = landmark_detector_class<EyeLandmarkDetector>();
        k.module_class = [] { return std::make_shared<EyeModule>(); };
        // Every eye gesture reads its queue bound when it begins: a missing or bad setting
        // fails when the gesture is added, not in the frame the gesture would begin.
        k.check_gesture = [](const std::string&, const PrimitiveSet&) {
            position_queue_size("modules/eye/gestures_max_pos_queue");
        };
        return k;
    }();
    return kind;
}

}  // namespace zv
