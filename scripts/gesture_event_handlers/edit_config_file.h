#pragma once
// Flips a boolean setting in memory and puts it in force at once (config.json on disk keeps its
// value).
#include <string>

#include "scripts/tools/config.h"

namespace zv {

class EditConfigFile {
public:
    EditConfigFile() = default;
    void switch_boolean(const std::string& path);

private:
    Config _config;
};

}  // namespace zv
