#include "scripts/package.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include "scripts/body_module/body_module.h"
#include "scripts/body_module/body_position.h"
#include "scripts/eye_module/eye_module.h"
#include "scripts/gesture_event_handlers/body_families.h"
#include "scripts/gesture_event_handlers/handler_families.h"
#include "scripts/gesture_event_handlers/pointer_families.h"
#include "scripts/hand_module/hand_module.h"
#include "scripts/head_module/head_module.h"
#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/speech_model_folder.h"
#include "scripts/speech_module/speech_module.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

struct Package {
    std::string name;
    std::vector<std::string> needs;  // loaded first
    std::function<void()> set_up;    // the package's load-time set-up; may be empty
};

// The packages in load order. A package with set-up to do at load time (registering its
// module kind or handler families, checking its model files, reading settings fixed for the
// process) calls it from its entry here.
const std::vector<Package>& packages() {
    static const std::vector<Package> table = {
        // The first settings read creates the configuration facade, which loads config.json.
        {"tools", {}, [] { Config(); }},
        {"core", {}, nullptr},
        {"gesture_events", {"eye_module"}, nullptr},
        {"gesture_event_handlers", {"speech_module"},
         [] {
             register_keyboard_families();
             register_pointer_handler_families();
             register_body_handler_families();
         }},
        {"hand_module", {}, [] { register_module_kind("hand", HandModule::kind()); }},
        {"eye_module", {}, [] { register_module_kind("eye", EyeModule::kind()); }},
        {"body_module", {},
         [] {
             BodyPosition::load_class_config();
             register_module_kind("body", BodyModule::kind());
         }},
        {"speech_module", {}, [] {
             check_speech_model_folder();
             register_module_kind("speech", SpeechModule::kind());
             // The model's place is fixed now; later changes of the setting have no effect.
             const SpeechModelFiles files{speech_model_folder(), vosk_library_path()};
             set_recogniser_factory([files] {
                 const double dictation_pause = Config().get_data("modules/speech/dictation_pause").as_float();
                 return std::make_shared<Ask_QOLA>(default_input_device(), [files, dictation_pause](int samplerate) {
                     return open_speech_engine(files, samplerate, dictation_pause);
                 });
             });
         }},
        {"head_module", {}, [] { register_module_kind("head", HeadModule::kind()); }},
        {"gesture_loader", {}, nullptr},
        {"event_mapper", {}, nullptr},
        {"mode_controller", {}, nullptr},
    };
    return table;
}

std::recursive_mutex& load_mutex() {
    static std::recursive_mutex m;
    return m;
}
std::vector<std::string>& loaded() {
    static std::vector<std::string> names;
    return names;
}

void load(const Package& package) {
    auto& done = loaded();
    if (std::find(done.begin(), done.end(), package.name) != done.end()) return;
    for (const auto& need : package.needs) {
        auto it = std::find_if(packages().begin(), packages().end(), [&](const Package& p) { return p.name == need; });
        if (it != packages().end()) load(*it);
    }
    if (package.set_up) package.set_up();
    done.push_back(package.name);
}

}  // namespace

void load_package() {
    std::lock_guard<std::recursive_mutex> lock(load_mutex());
    for (const auto& package : packages()) load(package);
}

std::vector<std::string> loaded_packages() {
    std::lock_guard<std::recursive_mutex> lock(load_mutex());
    return loaded();
}

void _reset_loaded_packages() {
    std::lock_guard<std::recursive_mutex> lock(load_mutex());
    loaded().clear();
}

}  // namespace zv
