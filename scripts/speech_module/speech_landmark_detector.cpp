/*
 * Starts the recogniser if it is not running, then reports its current phrase for each image,
 * whose pixels go unused.
 */
#include "scripts/speech_module/speech_landmark_detector.h"

namespace zv {

SpeechLandmarkDetector::SpeechLandmarkDetector() : _ask_qola(zv::ask_qola()) {
    if (!_ask_qola->get_is_running()) _ask_qola->start();
}

void SpeechLandmarkDetector::get_raw_data(RawData& raw_data, const cv::Mat&) {
    raw_data.add_landmark("speech", _ask_qola->current_phrase(), std::nullopt);
}

}  // namespace zv
