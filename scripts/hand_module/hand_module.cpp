#include "scripts/hand_module/hand_module.h"

#include "scripts/hand_module/hand_gesture.h"
#include "scripts/hand_module/hand_landmark_detector.h"
#include "scripts/hand_module/hand_position.h"

namespace zv {

HandModule::HandModule() : Module(kind()) {}

ModuleKind& HandModule::kind() {
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "HandModule";
        k.dropout_setting = "modules/hand/dropout_time";
        k.tracker_names = {"Left", "Right"};
        k.position_class = position_class<HandPosition>();
        k.gesture_class = gesture_class<HandGesture>();
        k.landmark_detector_class = landmark_detector_class<HandLandmarkDetector>();
        k.module_class = [] { return std::make_shared<HandModule>(); };
        // Every position with a hand calculates the used primitives from the position
        // settings, so an unknown name or a missing setting would fail in every frame: refuse
        // them when the gesture is added.
        k.check_gesture = [](const std::string&, const PrimitiveSet& primitives) {
            for (const auto& primitive : primitives) HandPosition::check_primitive_name(primitive.name());
            HandSettings::from_config();
        };
        return k;
    }();
    return kind;
}

}  // namespace zv
