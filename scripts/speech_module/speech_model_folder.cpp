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

std::string vosk_library_path() {
    return (std::filesystem::path(get_data_folder()) / "ml_models" / "vosk" / "libvosk.so").string();
}

void check_speech_model_folder() {
    const std::string path = speech_model_folder();
    // A file passes too: the recogniser's first request tells what is wrong with it.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw FileNotFoundError("[Speech Module] " + path + " not found");
}

}  // namespace zv
