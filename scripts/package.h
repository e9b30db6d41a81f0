#pragma once
// Loading the system: runs the load-time set-up of every package once, in a fixed order,
// before the entry point uses any of them. A package that another needs is loaded first, and
// a failure stops loading at that package (packages loaded before it stay loaded).
#include <string>
#include <vector>

namespace zv {

void load_package();
// The packages loaded so far, in load order.
std::vector<std::string> loaded_packages();

// For tests: forget what was loaded, so that the next `load_package` runs every set-up again.
void _reset_loaded_packages();

}  // namespace zv
