#pragma once
// The program's own settings: the shipped data/config.json, built into the program when it is
// built (config_defaults.cmake writes its text into a source of the build), so that a setting
// that a user's config.json lacks, one added since their file was written, still has a value.
#include <string>
#include <vector>

#include "scripts/tools/value.h"

namespace zv {

// The text of data/config.json as it was when the program was built.
const char* shipped_config_text();

// The settings of that text (read once).
const Value& shipped_settings();

// Adds to `settings` (a config.json's tree, changed in place) every setting of `defaults` that it
// lacks, a copy of the default's value; returns the key paths added, in the defaults' order. An
// object the file has is filled member by member; one it lacks comes whole, under its own path.
// The objects whose members a person names (the extremity triggers, the exercises, the gamepad
// key maps) are never filled member by member: a trigger they removed stays removed.
std::vector<std::string> fill_in_settings(Value& settings, const Value& defaults);

// The one line the program prints at start when it filled settings in: what, and that the file
// is left as it is.
std::string filled_in_note(const std::vector<std::string>& paths);

}  // namespace zv
