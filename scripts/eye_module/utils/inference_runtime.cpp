/*
 * Keeps one replaceable runtime for the process and offers stateless helpers for ports, shapes,
 * file names and image layout. The slot is read and swapped under one mutex, and callers receive
 * shared pointers, so a runtime already fetched survives a later replacement.
 */
#include "scripts/eye_module/utils/inference_runtime.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "scripts/core/errors.h"

namespace zv::inference {

namespace {

class UnavailableRuntime : public Runtime {
public:
    std::unique_ptr<Network> read_network(const std::string&, const std::string&) override {
        throw RuntimeError(std::string(NOT_AVAILABLE));
    }
    std::unique_ptr<CompiledNetwork> load_network(const Network&, const std::string&, int) override {
        throw RuntimeError(std::string(NOT_AVAILABLE));
    }
};

// A function-local static is built on first use, so this also works when called during another
// source file's static initialisation.
std::mutex& runtime_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Runtime>& runtime_slot() {
    static std::shared_ptr<Runtime> slot;
    return slot;
}

}  // namespace

std::shared_ptr<Runtime> runtime() {
    std::lock_guard lock(runtime_mutex());
    auto& slot = runtime_slot();
    // Also covers a null passed to set_runtime: the next call here installs the refusing runtime
    // again.
    if (!slot) slot = std::make_shared<UnavailableRuntime>();
    return slot;
}

std::shared_ptr<Runtime> set_runtime(std::shared_ptr<Runtime> runtime) {
    std::lock_guard lock(runtime_mutex());
    auto previous = std::move(runtime_slot());
    runtime_slot() = std::move(runtime);
    return previous;
}

const Port* find_port(const Ports& ports, const std::string& name) {
    for (const Port& port : ports)
        if (port.name == name) return &port;
    // A hit points into the caller's list; among duplicate names the first wins.
    return nullptr;
}

size_t element_count(const Shape& shape) {
    size_t n = 1;
    // A negative entry counts as 0 and makes the product 0, while an empty shape gives 1. 1 x 3 x
    // 256 x 336 gives 258048.
    for (int d : shape) n *= static_cast<size_t>(std::max(d, 0));
    return n;
}

void planar(const cv::Mat& image, cv::Mat& out) {
    out.create(std::vector<int>{1, image.channels(), image.rows, image.cols}, image.depth());
    std::vector<cv::Mat> planes;
    // Each plane is a header over out's memory with the size and type split needs, so split fills
    // out directly.
    for (int c = 0; c < image.channels(); ++c) planes.emplace_back(image.rows, image.cols, image.depth(), out.ptr(0, c));
    cv::split(image, planes);
}

cv::Mat planar(const cv::Mat& image) {
    cv::Mat out;
    planar(image, out);
    return out;
}

std::string weights_path(const std::string& model) {
    const std::filesystem::path path(model);
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return model + ".bin";
    // Cuts from the end of the full path: for "a.b/net.xml" the last 4 characters go, giving
    // "a.b/net.bin". The dot is sought in the file name alone, so one in a folder name does no
    // harm.
    return model.substr(0, model.size() - (name.size() - dot)) + ".bin";
}

std::string shape_text(const Shape& shape) {
    std::string text;
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? "x" : "") + std::to_string(shape[i]);
    return text;
}

}  // namespace zv::inference
