/*
 * Describes the eye module to the core by tying its name, queue setting and tracker to the
 * position, gesture, detector and module classes to be created.
 */
#include "scripts/eye_module/eye_module.h"

#include "scripts/eye_module/eye_gesture.h"
#include "scripts/eye_module/eye_landmark_detector.h"
#include "scripts/eye_module/eye_position.h"

namespace zv {

EyeModule::EyeModule() : Module(kind()) {}

// The static is built on the first call, so the constructor can pass it to `Module`.
ModuleKind& EyeModule::kind() {
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "EyeModule";
        k.queue_setting = "modules/eye/gestures_max_pos_queue";
        k.tracker_names = {"eye"};
        k.position_class = position_class<EyePosition>();
        k.gesture_class = gesture_class<EyeGesture>();
        k.landmark_detector_class = landmark_detector_class<EyeLandmarkDetector>();
        k.module_class = [] { return std::make_shared<EyeModule>(); };
        return k;
    }();
    return kind;
}

}  // namespace zv
