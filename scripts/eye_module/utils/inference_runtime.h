#pragma once
// The inference runtime the eye networks run on, reduced to what the stages use: read a network
// (its .xml with the .bin beside it), list its ports in the network's own order, change input
// shapes, compile it for a device with N requests, start and wait on requests by index, and
// read their outputs by name. The process-wide runtime is replaceable (tests install a fake);
// the build's own runtime refuses every network, as this build has no inference engine.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace zv::inference {

using Shape = std::vector<int>;

struct Port {
    std::string name;
    Shape shape;
    bool operator==(const Port&) const = default;
};

// In the network's order: the "first input" of a network is `front()`, never a sorted first.
using Ports = std::vector<Port>;

// Name -> n-dimensional array. Inputs are 8-bit images as 1 x C x H x W (values 0..255, never
// normalised) or small float vectors; outputs keep the runtime's element type.
using Tensors = std::map<std::string, cv::Mat>;

// Per-layer counters of one finished request (layer name, real time in microseconds); kept
// as the runtime gives them and never interpreted.
using PerfCounts = std::vector<std::pair<std::string, double>>;

// A network read from its files; its input shapes may change before it is compiled.
class Network {
public:
    virtual ~Network() = default;
    virtual const Ports& inputs() const = 0;
    virtual const Ports& outputs() const = 0;
    // New shapes for the named inputs (each must be an input of the network).
    virtual void reshape(const std::vector<Port>& new_shapes) = 0;
};

// A network compiled for a device, with a fixed number of inference requests.
class CompiledNetwork {
public:
    virtual ~CompiledNetwork() = default;
    virtual const Ports& inputs() const = 0;
    virtual const Ports& outputs() const = 0;
    virtual int request_count() const = 0;
    virtual void start_async(int request, const Tensors& inputs) = 0;
    // Blocks until the request has finished.
    virtual void wait(int request) = 0;
    // The outputs and counters of a finished request.
    virtual Tensors request_outputs(int request) const = 0;
    virtual PerfCounts perf_counts(int request) const = 0;
    // One synchronous inference on request 0.
    virtual Tensors infer(const Tensors& inputs) = 0;
};

class Runtime {
public:
    virtual ~Runtime() = default;
    virtual std::unique_ptr<Network> read_network(const std::string& model, const std::string& weights) = 0;
    virtual std::unique_ptr<CompiledNetwork> load_network(const Network& network, const std::string& device,
                                                          int num_requests) = 0;
};

// The message of the build's own runtime.
inline constexpr const char* NOT_AVAILABLE = "OpenVINO runtime not available in this build";

// The process's runtime (the build's own until one is installed).
std::shared_ptr<Runtime> runtime();
// Replaces the process's runtime; returns the previous one.
std::shared_ptr<Runtime> set_runtime(std::shared_ptr<Runtime> runtime);

// Installs a runtime for the life of the object (tests), then puts the previous one back.
class ScopedRuntime {
public:
    explicit ScopedRuntime(std::shared_ptr<Runtime> runtime) : previous_(set_runtime(std::move(runtime))) {}
    ~ScopedRuntime() { set_runtime(std::move(previous_)); }
    ScopedRuntime(const ScopedRuntime&) = delete;
    ScopedRuntime& operator=(const ScopedRuntime&) = delete;

private:
    std::shared_ptr<Runtime> previous_;
};

// The port of that name, or null.
const Port* find_port(const Ports& ports, const std::string& name);
// The number of values of a shape.
size_t element_count(const Shape& shape);

// An image (rows x columns x channels) as the tensor the networks take: the same values and
// element type as 1 x channels x rows x columns. The second form writes into `out`, keeping
// its buffer when the shape and type fit (per-frame conversions then allocate nothing).
cv::Mat planar(const cv::Mat& image);
void planar(const cv::Mat& image, cv::Mat& out);

// The weights file beside a description: the file name's extension (from its last dot) becomes
// ".bin"; a file name without a dot gets ".bin" appended.
std::string weights_path(const std::string& model);

// A 4-dimensional shape's entries as "1x3x256x336", for messages.
std::string shape_text(const Shape& shape);

}  // namespace zv::inference
