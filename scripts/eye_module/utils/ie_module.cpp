/*
 * Runs a stage's network through numbered asynchronous requests and checks its ports at load.
 * deploy has to come first, since max_requests is 0 until then and enqueue refuses. enqueue fills
 * slots 0, 1, 2 and so on, and wait collects them in that order and starts the numbering again.
 */
#include "scripts/eye_module/utils/ie_module.h"

#include "scripts/core/errors.h"

namespace zv::eye {

std::unique_ptr<inference::CompiledNetwork> load_iecore(const std::string& device, const std::string& net_model_xml_path) {
    auto ie = inference::runtime();
    const auto network = ie->read_network(net_model_xml_path, inference::weights_path(net_model_xml_path));
    return ie->load_network(*network, device, 1);
}

Module::Module(std::unique_ptr<inference::CompiledNetwork> model_) : model(std::move(model_)) { clear(); }

void Module::deploy(int queue_size) {
    max_requests = queue_size;
    // Call this once: model is empty afterwards, and a second call would replace the deployed
    // network with null.
    device_model = std::move(model);
}

bool Module::enqueue(const inference::Tensors& input) {
    clear();
    if (max_requests <= active_requests) return false;
    // The number of requests in flight doubles as the next free slot: with two running, slots 0
    // and 1 are taken and this starts 2.
    device_model->start_async(active_requests, input);
    ++active_requests;
    return true;
}

void Module::wait() {
    // Returning early leaves the stored results alone, so get_outputs can be called repeatedly
    // after one start.
    if (active_requests <= 0) return;
    perf_stats.assign(active_requests, {});
    outputs.assign(active_requests, {});
    for (int i = 0; i < active_requests; ++i) {
        device_model->wait(i);
        outputs[i] = device_model->request_outputs(i);
        perf_stats[i] = device_model->perf_counts(i);
    }
    active_requests = 0;
}

const std::vector<inference::Tensors>& Module::get_outputs() {
    wait();
    // The reference is to the member itself, so its contents change with the next enqueue or
    // clear.
    return outputs;
}

void Module::clear() {
    perf_stats.clear();
    outputs.clear();
}

const inference::Port& first_port(const inference::Ports& ports, const char* stage, const char* kind) {
    if (ports.empty()) throw RuntimeError({stage, " network has no ", kind});
    return ports.front();
}

void require_image_input(const inference::Port& port, const char* stage) {
    const auto& s = port.shape;
    // The rank is tested first because the later conditions index four entries.
    if (s.size() != 4 || s[0] != 1 || s[1] != 3 || s[2] < 1 || s[3] < 1)
        throw RuntimeError({stage, " network: input \"", port.name, "\" has the shape ", inference::shape_text(s),
                            ", not 1 x 3 x rows x columns"});
}

const inference::Port& require_port(const inference::Ports& ports, const std::string& name, size_t values,
                                    const char* stage, const char* kind) {
    const inference::Port* port = inference::find_port(ports, name);
    if (!port) throw RuntimeError({stage, " network has no ", kind, " \"", name, "\""});
    const size_t count = inference::element_count(port->shape);
    if (count < values)
        throw RuntimeError({stage, " network: ", kind, " \"", name, "\" holds ", std::to_string(count),
                            " values, at least ", std::to_string(values), " are read"});
    // Points into ports, so it is valid only as long as that list is.
    return *port;
}

}  // namespace zv::eye
