/*
 * Describes the head module to the shared Module code: its setting keys, its one tracker and the
 * factories for its gesture, detector and module classes. The description is built on the first
 * call of kind() and shared by every HeadModule.
 */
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
        k.queue_setting = "modules/head/gestures_max_pos_queue";
        k.tracker_names = {"head"};
        read_position_settings<HeadPosition>(
            k, [](const Settings& settings, const NameSet&) { return HeadSettings::read(settings); });
        k.gesture_class = gesture_class<HeadGesture>();
        k.landmark_detector_class = landmark_detector_class<HeadLandmarkDetector>();
        // Must stay a deferred call: HeadModule's constructor calls kind(), which is still being
        // initialised here.
        k.module_class = [] { return std::make_shared<HeadModule>(); };
        return k;
    }();
    return kind;
}

}  // namespace zv
