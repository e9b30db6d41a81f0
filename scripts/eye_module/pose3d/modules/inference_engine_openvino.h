#pragma once
// The 3D human-pose network: checks at load that it has the input "data" and the outputs
// "features", "heatmaps" and "pafs" in the layout the parsing reads, and runs one synchronous
// inference per frame, recompiling only when the frame size changes.
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "scripts/eye_module/utils/inference_runtime.h"

namespace zv::pose3d_modules {

// The three output maps of one frame, batch item 0 of each: channels x rows x columns, all on
// one grid, in the runtime's element type.
struct InferenceResults {
    cv::Mat features;  // 3 channels (x, y, z) per keypoint of the 19-keypoint order
    cv::Mat heatmaps;  // one per 2D keypoint type, plus a last one the parsing drops
    cv::Mat pafs;      // two per body part
};

class InferenceEngineOpenVINO {
public:
    // Channel counts the parsing reads.
    static constexpr int FEATURE_CHANNELS = 57;
    static constexpr int HEATMAP_CHANNELS = 19;
    static constexpr int PAF_CHANNELS = 38;

    // Reads the network from `net_model_xml_path` (weights beside it) and compiles it for
    // `device` with one request. Fails with the runtime's error, or when the ports do not fit.
    InferenceEngineOpenVINO(const std::string& net_model_xml_path, const std::string& device);

    // `img`: 8-bit rows x columns x channels, passed to the network unscaled.
    InferenceResults infer(const cv::Mat& img);

    std::string device;
    std::shared_ptr<inference::Runtime> ie;
    std::unique_ptr<inference::Network> net;
    std::unique_ptr<inference::CompiledNetwork> exec_net;

private:
    cv::Mat _input;  // the planar image, its buffer kept from frame to frame
};

}  // namespace zv::pose3d_modules
