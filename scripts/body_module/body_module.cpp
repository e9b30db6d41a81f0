#include "scripts/body_module/body_module.h"

#include "scripts/body_module/body_gesture.h"
#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/body_module/body_position.h"

namespace zv {

BodyModule::BodyModule() : Module(kind()) {}

void BodyModule::_do_pre_initialization() {
    BodyPosition::pose_classification = std::make_shared<PoseClassification>();
    BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>();
}

ModuleKind& BodyModule::kind() {
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "BodyModule";
        k.dropout_setting = "modules/body/dropout_time";
        k.away_setting = "modules/body/away_time";
        k.tracker_names = {"body"};
        k.position_class = position_class<BodyPosition>();
        k.gesture_class = gesture_class<BodyGesture>();
        k.landmark_detector_class = landmark_detector_class<BodyLandmarkDetector>();
        k.module_class = [] { return std::make_shared<BodyModule>(); };
        k.do_pre_initialization = _do_pre_initialization;
        // A bad trigger or an unknown state would fail or stay silent in every frame, a bad queue
        // bound whenever the gesture begins: refuse them when the gesture is added.
        k.check_gesture = [](const std::string& gesture_name, const PrimitiveSet& primitives) {
            BodyPosition::check_gesture(gesture_name, primitives);
            position_queue_size("modules/body/gestures_max_pos_queue");
        };
        return k;
    }();
    return kind;
}

}  // namespace zv
