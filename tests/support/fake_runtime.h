#pragma once
// An inference runtime for tests: networks are scripted by their description path (with the
// ports they declare and a function that answers a request), and every read, compile and
// request is counted. Like a real runtime it refuses an unknown network, a request index past
// the compiled count, an input name the network lacks and an input of the wrong size.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scripts/eye_module/utils/inference_runtime.h"

namespace zv::test {

class FakeRuntime : public inference::Runtime {
public:
    using Responder = std::function<inference::Tensors(const inference::Tensors& inputs)>;
    struct Script {
        inference::Ports inputs;
        inference::Ports outputs;
        Responder respond;  // empty: zeros of the declared output shapes
    };
    struct Counts {
        int reads = 0;
        int compiles = 0;
        int requests = 0;
        std::string weights;               // the weights path of the last read
        std::vector<int> request_counts;   // what each compile asked for
        inference::Tensors last_inputs;    // of the last request
    };

    // Scripts (or re-scripts) the network at `model`.
    void add(const std::string& model, Script script);
    // A copy of the counts of the network at `model` (all zero if never read).
    Counts counts(const std::string& model) const;

    // Whether requests keep a copy of their inputs (benchmarks turn it off).
    bool keep_inputs = true;

    std::unique_ptr<inference::Network> read_network(const std::string& model, const std::string& weights) override;
    std::unique_ptr<inference::CompiledNetwork> load_network(const inference::Network& network,
                                                             const std::string& device, int num_requests) override;

    struct State;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<State>> networks_;
};

// An n-dimensional float array of `shape` holding `values` in order (the rest zero).
cv::Mat tensor(const inference::Shape& shape, const std::vector<float>& values = {});
// "1x3x256x336": the shape of an n-dimensional array.
std::string shape_of(const cv::Mat& m);
// `item` (channels x rows x columns) with a leading batch axis of 1, sharing nothing.
cv::Mat batch_of_one(const cv::Mat& item);

}  // namespace zv::test
