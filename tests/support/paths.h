#pragma once
#include <filesystem>
#include <string>

namespace zv::test {
// The source tree (for data/ and tests/fixtures/) and the folder of opencv-doc's sample files.
std::filesystem::path source_dir();
std::filesystem::path fixtures_dir();
std::filesystem::path opencv_sample(const std::string& name);
}  // namespace zv::test
