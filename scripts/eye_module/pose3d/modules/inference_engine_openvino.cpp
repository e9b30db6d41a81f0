/*
 * Loads the 3D pose network, checks its ports and runs it on images, returning three maps of the
 * first batch item. The output shapes are checked at loading and again on the arrays of each
 * inference, because `infer` may reshape the network to a new image size. Both checks use the
 * table `OUTPUT_NEEDS`, whose order also decides which array goes into which result field.
 */
#include "scripts/eye_module/pose3d/modules/inference_engine_openvino.h"

#include <iostream>

#include "scripts/core/errors.h"

namespace zv::pose3d_modules {

namespace {

using inference::find_port;
using inference::Port;
using inference::Ports;

// What the parsing needs of each output, so that no frame reads past a map.
struct OutputNeed {
    const char* name;
    int channels;
    // True when the channel count must match; false when extra channels are accepted.
    bool exact;
};
// Keep this order in step with `maps` in `infer`, which is matched to it by index.
constexpr OutputNeed OUTPUT_NEEDS[] = {
    {"features", InferenceEngineOpenVINO::FEATURE_CHANNELS, false},
    {"heatmaps", InferenceEngineOpenVINO::HEATMAP_CHANNELS, true},
    {"pafs", InferenceEngineOpenVINO::PAF_CHANNELS, false},
};

// Does not return, so the code after a failed test can rely on the condition it checked.
void layout_error(const std::string& output, const std::string& what) {
    throw RuntimeError({"3D pose network output \"", output, "\" ", what});
}

// Checks one output's shape (batch, channels, rows, columns) against the parsing's needs and
// against the grid of the outputs before it.
void check_output(const OutputNeed& need, const inference::Shape& shape, cv::Size& grid) {
    // Must come first: the lines below index dimensions 1 to 3.
    if (shape.size() != 4 || shape[0] < 1)
        layout_error(need.name, "has shape " + inference::shape_text(shape) + ", not batch x channels x rows x columns");
    const int channels = shape[1];
    if (need.exact ? channels != need.channels : channels < need.channels)
        layout_error(need.name, "has " + std::to_string(channels) + " channels, the parsing needs " +
                                    (need.exact ? "" : "at least ") + std::to_string(need.channels));
    // `cv::Size` takes the width first, so a grid of 32 rows and 56 columns becomes (56, 32).
    const cv::Size size(shape[3], shape[2]);
    if (size.empty()) layout_error(need.name, "has an empty grid");
    // The caller starts with an empty grid; the first output sets it and the later ones must equal
    // it.
    if (grid.empty()) grid = size;
    if (size != grid) layout_error(need.name, "is not on the grid of the other outputs");
}

inference::Shape mat_shape(const cv::Mat& m) { return inference::Shape(m.size.p, m.size.p + m.dims); }

// Batch item 0 of a batch x channels x rows x columns array, sharing its data.
cv::Mat first_item(const cv::Mat& batch) {
    // The reshape drops the leading batch dimension, so 1 x C x H x W becomes C x H x W. It needs
    // four dimensions, which `check_output` has established before `infer` calls this.
    const cv::Mat item = batch(std::vector<cv::Range>{cv::Range(0, 1), cv::Range::all(), cv::Range::all(), cv::Range::all()});
    return item.reshape(0, std::vector<int>(batch.size.p + 1, batch.size.p + batch.dims));
}

}  // namespace

InferenceEngineOpenVINO::InferenceEngineOpenVINO(const std::string& net_model_xml_path, const std::string& device)
    : device(device), ie(inference::runtime()) {
    // Kept as a member beside the compiled network, because `infer` reshapes it and compiles it
    // again.
    net = ie->read_network(net_model_xml_path, inference::weights_path(net_model_xml_path));

    const Ports& inputs = net->inputs();
    if (inputs.size() != 1 || inputs.front().name != "data")
        throw RuntimeError(std::string("Demo supports only topologies with the following input key: data"));

    std::string names;
    for (const Port& output : net->outputs()) names += (names.empty() ? "" : ", ") + output.name;
    std::cout << names << std::endl;

    std::string required;
    for (const auto& need : OUTPUT_NEEDS) required += (required.empty() ? "" : ", ") + std::string(need.name);
    // Presence is tested for all outputs before any shape is, so the `find_port` result
    // dereferenced below is not null.
    for (const auto& need : OUTPUT_NEEDS)
        if (!find_port(net->outputs(), need.name))
            throw RuntimeError({"Demo supports only topologies with the following output keys: ", required});
    cv::Size grid;
    for (const auto& need : OUTPUT_NEEDS) check_output(need, find_port(net->outputs(), need.name)->shape, grid);

    exec_net = ie->load_network(*net, device, 1);
}

InferenceResults InferenceEngineOpenVINO::infer(const cv::Mat& img) {
    const Port& input = net->inputs().front();
    if (input.shape.size() != 4)
        throw ValueError({"3D pose network input \"", input.name, "\" has shape ", inference::shape_text(input.shape),
                          ", not batch x channels x rows x columns"});
    // Reshaping and compiling happen only when the image size differs from the network's input, so
    // a stream of equal frames pays for it once at most.
    if (input.shape[2] != img.rows || input.shape[3] != img.cols) {
        net->reshape({{input.name, {input.shape[0], input.shape[1], img.rows, img.cols}}});
        // The earlier compiled network was built for the old input size, so it has to be replaced
        // after the reshape.
        exec_net = ie->load_network(*net, device, 1);
    }

    inference::planar(img, _input);
    inference::Tensors outputs = exec_net->infer({{"data", _input}});
    // Starts empty on each call, since the grid can change with the image size.
    cv::Size grid;
    InferenceResults results;
    cv::Mat* maps[] = {&results.features, &results.heatmaps, &results.pafs};
    for (size_t i = 0; i < std::size(OUTPUT_NEEDS); ++i) {
        const auto& need = OUTPUT_NEEDS[i];
        auto it = outputs.find(need.name);
        if (it == outputs.end()) layout_error(need.name, "is missing from the inference result");
        check_output(need, mat_shape(it->second), grid);
        *maps[i] = first_item(it->second);
    }
    return results;
}

}  // namespace zv::pose3d_modules
