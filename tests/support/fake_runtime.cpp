/*
 * Plays the part of an inference runtime by answering from scripts kept per model path. add()
 * creates a State, read_network() hands out a network that shares it, load_network() compiles that
 * network, and requests on the result run the script's responder and raise the counts in the same
 * State. Networks and compiled networks hold their own copies of the input ports, so a reshape
 * does not touch the script. The runtime's mutex guards the counts, and since a State points back
 * to the runtime, the runtime must outlive what it handed out.
 */
#include "tests/support/fake_runtime.h"

#include <algorithm>

#include "scripts/core/errors.h"

namespace zv::test {

using inference::Port;
using inference::Ports;
using inference::Shape;
using inference::Tensors;

// Held by shared pointers, so a network stays usable after add() replaces its script.
struct FakeRuntime::State {
    std::string model;
    Script script;
    Counts counts;
    std::mutex* mutex;
    const FakeRuntime* runtime;
};

namespace {

class FakeNetwork : public inference::Network {
public:
    FakeNetwork(std::shared_ptr<FakeRuntime::State> state, Ports inputs)
        : state(std::move(state)), inputs_(std::move(inputs)) {}
    const Ports& inputs() const override { return inputs_; }
    // Outputs come straight from the script, so reshaping the inputs does not change them.
    const Ports& outputs() const override { return state->script.outputs; }
    void reshape(const std::vector<Port>& new_shapes) override {
        for (const Port& change : new_shapes) {
            // Changes are applied one by one: when a later name is unknown, the earlier changes
            // remain.
            auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const Port& p) { return p.name == change.name; });
            if (it == inputs_.end()) throw RuntimeError({"reshape of an unknown input: ", change.name});
            it->shape = change.shape;
        }
    }
    std::shared_ptr<FakeRuntime::State> state;

private:
    Ports inputs_;
};

class FakeCompiled : public inference::CompiledNetwork {
public:
    FakeCompiled(std::shared_ptr<FakeRuntime::State> state, Ports inputs, int requests)
        : state_(std::move(state)), inputs_(std::move(inputs)), results_(requests) {}
    const Ports& inputs() const override { return inputs_; }
    const Ports& outputs() const override { return state_->script.outputs; }
    int request_count() const override { return static_cast<int>(results_.size()); }

    // Runs the request to its end before returning, which is why wait() has nothing to do. The
    // checks come first, so a refused request is not counted. Only the inputs given are checked:
    // one left out raises nothing here.
    void start_async(int request, const Tensors& given) override {
        if (request < 0 || request >= request_count())
            throw RuntimeError({"request ", std::to_string(request), " of ", state_->model, " does not exist"});
        for (const auto& [name, value] : given) {
            const Port* port = inference::find_port(inputs_, name);
            if (!port) throw RuntimeError({state_->model, " has no input ", name});
            // Compares element counts, not layouts: 1 x 70 and 70 x 1 both pass for 70 values.
            if (value.total() != inference::element_count(port->shape))
                throw RuntimeError({"input ", name, " of ", state_->model, " must have the shape ",
                                    inference::shape_text(port->shape)});
        }
        {
            // The lock ends with this block, so a responder may call counts() without a deadlock.
            std::lock_guard lock(*state_->mutex);
            ++state_->counts.requests;
            state_->counts.last_inputs.clear();
            // Cloned because a caller may reuse its buffers for the next request.
            if (state_->runtime->keep_inputs)
                for (const auto& [name, value] : given) state_->counts.last_inputs[name] = value.clone();
        }
        const auto& respond = state_->script.respond;
        if (respond) {
            results_[request] = respond(given);
        } else {
            results_[request].clear();
            for (const Port& out : state_->script.outputs) results_[request][out.name] = tensor(out.shape);
        }
    }
    void wait(int) override {}
    Tensors request_outputs(int request) const override { return results_.at(request); }
    inference::PerfCounts perf_counts(int) const override { return {{"fake", 0.0}}; }
    Tensors infer(const Tensors& inputs) override {
        // Uses slot 0, so it overwrites the result of an asynchronous request 0.
        start_async(0, inputs);
        return results_[0];
    }

private:
    std::shared_ptr<FakeRuntime::State> state_;
    Ports inputs_;
    std::vector<Tensors> results_;
};

}  // namespace

void FakeRuntime::add(const std::string& model, Script script) {
    std::lock_guard lock(mutex_);
    auto state = std::make_shared<State>();
    state->model = model;
    state->script = std::move(script);
    state->mutex = &mutex_;
    state->runtime = this;
    // Re-scripting puts a new State here: counts start again at zero, while networks read before
    // keep the old script and count there.
    networks_[model] = std::move(state);
}

FakeRuntime::Counts FakeRuntime::counts(const std::string& model) const {
    std::lock_guard lock(mutex_);
    auto it = networks_.find(model);
    return it == networks_.end() ? Counts{} : it->second->counts;
}

std::unique_ptr<inference::Network> FakeRuntime::read_network(const std::string& model, const std::string& weights) {
    std::lock_guard lock(mutex_);
    auto it = networks_.find(model);
    if (it == networks_.end()) throw RuntimeError({"Model file ", model, " cannot be opened!"});
    ++it->second->counts.reads;
    it->second->counts.weights = weights;
    return std::make_unique<FakeNetwork>(it->second, it->second->script.inputs);
}

std::unique_ptr<inference::CompiledNetwork> FakeRuntime::load_network(const inference::Network& network,
                                                                      const std::string&, int num_requests) {
    // A network of another class makes this cast throw std::bad_cast.
    const auto& fake = dynamic_cast<const FakeNetwork&>(network);
    std::lock_guard lock(mutex_);
    ++fake.state->counts.compiles;
    fake.state->counts.request_counts.push_back(num_requests);
    return std::make_unique<FakeCompiled>(fake.state, fake.inputs(), num_requests);
}

cv::Mat tensor(const Shape& shape, const std::vector<float>& values) {
    cv::Mat t(shape, CV_32F, cv::Scalar(0));
    // Taking the smaller count keeps the copy inside the tensor when more values are given than it
    // holds.
    std::copy(values.begin(), values.begin() + std::min(values.size(), t.total()), t.ptr<float>());
    return t;
}

std::string shape_of(const cv::Mat& m) { return inference::shape_text(Shape(m.size.p, m.size.p + m.dims)); }

cv::Mat batch_of_one(const cv::Mat& item) {
    std::vector<int> shape{1};
    shape.insert(shape.end(), item.size.p, item.size.p + item.dims);
    // clone() gives continuous memory, which the reshape needs when `item` is a view into a larger
    // array; 19 x 32 x 42 becomes 1 x 19 x 32 x 42.
    cv::Mat copy = item.clone();
    return copy.reshape(0, shape).clone();
}

}  // namespace zv::test
