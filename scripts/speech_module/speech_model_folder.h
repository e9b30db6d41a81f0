#pragma once
// Load-time check of the speech package: the recogniser's model folder for the configured
// "modules/speech/language" must exist under the data folder's "ml_models/speech".
#include <string>

namespace zv {

// The data folder joined with "ml_models", "speech" and the configured language.
std::string speech_model_folder();
// Where set-up puts the Vosk library: "ml_models/vosk/libvosk.so" in the data folder.
std::string vosk_library_path();
// FileNotFoundError "[Speech Module] <path> not found" when nothing exists at the path.
void check_speech_model_folder();

}  // namespace zv
