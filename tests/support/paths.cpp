/*
 * Finds the files that tests read: the source tree through the ZV_SOURCE_DIR macro, and installed
 * sample files by checking fixed system folders. A sample that is not there ends in a
 * std::runtime_error.
 */
#include "tests/support/paths.h"

#include <cstdlib>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace zv::test {

std::filesystem::path source_dir() { return ZV_SOURCE_DIR; }

std::filesystem::path fixtures_dir() { return source_dir() / "tests" / "fixtures"; }

std::filesystem::path opencv_sample(const std::string& name) {
    // handSrc.jpg and handDst.jpg ship only with the HTML documentation.
    for (const char* dir : {"/usr/share/doc/opencv-doc/examples/data", "/usr/share/opencv4/samples/data",
                            "/usr/share/doc/opencv-doc/opencv4/html"}) {
        // In each folder the plain name is tried before the packed one, so a sample present only
        // as "box.png.gz" is returned under that longer name.
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (std::filesystem::exists(p)) return p;
        std::filesystem::path gz = p;
        gz += ".gz";
        if (std::filesystem::exists(gz)) return gz;
    }
    throw std::runtime_error("opencv-doc sample not found: " + name);
}

cv::Mat sample_image(const std::string& name) {
    cv::Mat image = cv::imread(opencv_sample(name).string(), cv::IMREAD_COLOR);
    // imread reports failure as an empty matrix, not as an exception.
    if (image.empty()) throw std::runtime_error("cannot read " + name);
    return image;
}

std::filesystem::path dlib_example(const std::string& name) {
    const std::filesystem::path p = std::filesystem::path("/usr/share/doc/libdlib19.1/examples") / name;
    if (!std::filesystem::exists(p)) throw std::runtime_error("dlib example not found: " + name);
    return p;
}

}  // namespace zv::test
