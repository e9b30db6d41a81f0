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
        k.queue_setting = "modules/body/gestures_max_pos_queue";
        k.tracker_names = {"body"};
        read_position_settings<BodyPosition>(
            k, [](const Settings& settings, const NameSet& used) { return BodySettings::read(settings, &used); });
        k.gesture_class = gesture_class<BodyGesture>();
        k.landmark_detector_class = landmark_detector_class<BodyLandmarkDetector>();
        k.module_class = [] { return std::make_shared<BodyModule>(); };
        k.do_pre_initialization = _do_pre_initialization;
        // A bad trigger or an unknown state would fail or stay silent in every frame: refuse
        // them when the gesture is added, naming the gesture.
        k.check_gesture = BodyPosition::check_gesture;
        return k;
    }();
    return kind;
}

}  // namespace zv
