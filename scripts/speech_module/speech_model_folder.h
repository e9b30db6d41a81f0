#pragma once
// Load-time check of the speech package: the recogniser's model folder for the configured
// "modules/speech/language" must exist under the data folder's "ml_models/speech".
#include <string>

namespace zv {

// The data folder joined with "ml_models", "speech" and the configured language.
std::string speech_model_folder();
// FileNotFoundError "[Speech Module] <path> not found" when the folder does not exist.
void check_speech_model_folder();

}  // namespace zv
