#pragma once
// What the eye's inference stages share: loading a network for a device, and the stage base,
// which starts requests (at most as many as deployed), waits for them and keeps their outputs
// in start order until the next start or clear.
#include <memory>
#include <string>
#include <vector>

#include "scripts/eye_module/utils/inference_runtime.h"

namespace zv::eye {

// Reads the network at `net_model_xml_path` (weights beside it) through the process's runtime
// and compiles it for `device` with one request.
std::unique_ptr<inference::CompiledNetwork> load_iecore(const std::string& device, const std::string& net_model_xml_path);

// The stage base (not the input-module base of the gesture pipeline).
class Module {
public:
    explicit Module(std::unique_ptr<inference::CompiledNetwork> model);
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void deploy(int queue_size = 1);
    // Starts a request; false (and nothing started) when all deployed requests are in flight.
    // Either way the outputs of the last wait are gone.
    bool enqueue(const inference::Tensors& input);
    // Collects every request in flight; keeps the last results when none is.
    void wait();
    const std::vector<inference::Tensors>& get_outputs();
    const std::vector<inference::PerfCounts>& get_performance_stats() const { return perf_stats; }
    void clear();

    // The network, deployed or not.
    const inference::CompiledNetwork& network() const { return device_model ? *device_model : *model; }

    std::unique_ptr<inference::CompiledNetwork> model;
    std::unique_ptr<inference::CompiledNetwork> device_model;
    int max_requests = 0;
    int active_requests = 0;
    std::vector<inference::PerfCounts> perf_stats;
    std::vector<inference::Tensors> outputs;
};

// Checks of a stage's network at load, so that a network that does not fit what its stage
// reads fails the module's creation instead of a frame. Errors name the stage and the port.
// The first input or output of the network, in its own order.
const inference::Port& first_port(const inference::Ports& ports, const char* stage, const char* kind);
// An input the stage feeds with a cut face: 1 x 3 x rows x columns.
void require_image_input(const inference::Port& port, const char* stage);
// A named port of at least `values` values.
const inference::Port& require_port(const inference::Ports& ports, const std::string& name, size_t values,
                                    const char* stage, const char* kind);

}  // namespace zv::eye
