#pragma once
#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

namespace zv::test {
// The source tree (for data/ and tests/fixtures/) and the folder of opencv-doc's sample files.
std::filesystem::path source_dir();
std::filesystem::path fixtures_dir();
std::filesystem::path opencv_sample(const std::string& name);
// One of those sample pictures, as OpenCV reads it (BGR); throws when it cannot be read.
cv::Mat sample_image(const std::string& name);
// A file of dlib's examples (faces/, johns/), which dlib's library package installs; throws when
// it is missing.
std::filesystem::path dlib_example(const std::string& name);
// Debian's en-us PocketSphinx model, which set-up links as the shipped speech model.
inline constexpr const char* kDebianSpeechModel = "/usr/share/pocketsphinx/model/en-us";
}  // namespace zv::test
