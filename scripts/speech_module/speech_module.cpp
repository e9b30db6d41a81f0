/*
 * Describes the speech input to the module framework and keeps the recogniser in step with the
 * gestures in use. kind() names the classes that make up the module and checks gesture commands,
 * while an instance passes on its used primitives and ends the recogniser on reset.
 */
#include "scripts/speech_module/speech_module.h"

#include "scripts/speech_module/speech_gesture.h"
#include "scripts/speech_module/speech_landmark_detector.h"
#include "scripts/speech_module/speech_position.h"

namespace zv {

SpeechModule::SpeechModule() : Module(kind()) {}

ModuleKind& SpeechModule::kind() {
    // Built on the first call; later calls return the same object, so a change made through the
    // reference is seen everywhere.
    static ModuleKind kind = [] {
        ModuleKind k;
        k.name = "SpeechModule";
        k.tracker_names = {"speech"};
        k.position_class = position_class<SpeechPosition>();
        k.gesture_class = gesture_class<SpeechGesture>();
        k.landmark_detector_class = landmark_detector_class<SpeechLandmarkDetector>();
        k.module_class = [] { return std::make_shared<SpeechModule>(); };
        // A command the recogniser cannot hear would never fire: refuse it at the mode switch.
        k.check_gesture = [](const std::string&, const PrimitiveSet& primitives) {
            for (const auto& primitive : primitives) ask_qola()->check_command(primitive.name());
        };
        return k;
    }();
    return kind;
}

// The cast is unchecked and relies on kind() naming SpeechLandmarkDetector as the detector class.
SpeechLandmarkDetector& SpeechModule::_detector() const { return static_cast<SpeechLandmarkDetector&>(*_landmark_detector); }

void SpeechModule::reset() {
    Module::reset();
    const auto& recogniser = _detector().ask_qola();
    if (recogniser->get_is_running()) recogniser->end();
}

bool SpeechModule::hears() const { return _detector().ask_qola()->get_is_running(); }

void SpeechModule::_used_primitives_changed() {
    const NameSet used = get_currently_used_primitives();
    _detector().ask_qola()->set_commands({used.begin(), used.end()});
}

}  // namespace zv
