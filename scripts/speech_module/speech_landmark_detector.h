#pragma once
// The speech module's detector: its one landmark per frame is the phrase the recogniser has
// heard so far, under the body part "speech", with no coordinates.
#include <memory>

#include "scripts/core/module.h"
#include "scripts/speech_module/text_writer.h"

namespace zv {

class SpeechLandmarkDetector : public LandmarkDetector {
public:
    // Requests the recogniser (the first request loads the speech model) and starts it unless
    // it runs already.
    SpeechLandmarkDetector();
    void get_raw_data(RawData& raw_data, const cv::Mat& image) override;

    const std::shared_ptr<Recogniser>& ask_qola() const { return _ask_qola; }

private:
    std::shared_ptr<Recogniser> _ask_qola;
};

}  // namespace zv
