#pragma once
// Settings read by the preview window and its elements.
#include <string>

#include "scripts/tools/value.h"

#if __has_include("scripts/tools/config.h")
#include "scripts/tools/config.h"
namespace zv {
inline Value setting(const std::string& path) { return Config().get_data(path); }
}  // namespace zv
#else
#include "scripts/core/errors.h"
namespace zv {
inline Value setting(const std::string& path) {
    throw RuntimeError({"settings are not available: ", path});
}
}  // namespace zv
#endif
