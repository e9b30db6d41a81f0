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
        k.queue_setting = "modules/hand/gestures_max_pos_queue";
        k.tracker_names = {"Left", "Right"};
        read_position_settings<HandPosition>(
            k, [](const Settings& settings, const NameSet&) { return HandSettings::read(settings); });
        k.gesture_class = gesture_class<HandGesture>();
        k.landmark_detector_class = landmark_detector_class<HandLandmarkDetector>();
        k.module_class = [] { return std::make_shared<HandModule>(); };
        // Every position with a hand calculates the used primitives: an unknown name would fail
        // in every frame, so it is refused when the gesture is added.
        k.check_gesture = [](const std::string&, const PrimitiveSet& primitives) {
            for (const auto& primitive : primitives) HandPosition::check_primitive_name(primitive.name());
        };
        return k;
    }();
    return kind;
}

}  // namespace zv
