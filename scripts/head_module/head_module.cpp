#include "scripts/head_module/head_module.h"

#include "scripts/head_module/head_gesture.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_position.h"

namespace zv {

namespace {
struct HeadModuleSettings : ModuleSettings {
    HeadSettings head;
};
}  // namespace

HeadModule::HeadModule() : Module(kind()) {}

ModuleKind& HeadModule::kind() {
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "HeadModule";
        k.dropout_setting = "modules/head/dropout_time";
        k.away_setting = "modules/head/away_time";
        k.queue_setting = "modules/head/gestures_max_pos_queue";
        k.tracker_names = {"head"};
        k.read_settings = [](const Settings& settings, const NameSet&) {
            auto read = std::make_shared<HeadModuleSettings>();
            read->head = HeadSettings::read(settings);
            return read;
        };
        k.settings_position_class = settings_position_class<HeadPosition>(&HeadModuleSettings::head);
        k.gesture_class = gesture_class<HeadGesture>();
        k.landmark_detector_class = landmark_detector_class<HeadLandmarkDetector>();
        k.module_class = [] { return std::make_shared<HeadModule>(); };
        return k;
    }();
    return kind;
}

}  // namespace zv
