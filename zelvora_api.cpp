// Entry of the program: optional start-up calibration, then the frame loop until the preview
// window is closed or Esc is pressed.
#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>

#include "scripts/zelvora_api.h"

int main() {
    // OpenCV's own warnings (a camera it cannot open, each video back-end it tried) would bury
    // the one line the program prints about the same fault; OPENCV_LOG_LEVEL still decides.
    if (!std::getenv("OPENCV_LOG_LEVEL")) cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    return zv::zelvora_main();
}
