#include "scripts/speech_module/speech_model_folder.h"

#include <filesystem>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

std::string speech_model_folder() {
    const Value language = Config().get_data("modules/speech/language");
    return (std::filesystem::path(get_data_folder()) / "ml_models" / "speech" / language.str()).string();
}

void check_speech_model_folder() {
    const std::string path = speech_model_folder();
    if (!std::filesystem::is_directory(path)) throw FileNotFoundError("[Speech Module] " + path + " not found");
}

}  // namespace zv
