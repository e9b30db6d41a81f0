#pragma once
// Runs a .tflite model on XNNPACK. Loading verifies the file, folds the constant DEQUANTIZE and
// DENSIFY operators into float weights and maps every other operator onto XNNPACK subgraphs,
// except the operators our own kernels run between them (conv.h, depthwise.h, add_prelu.h); a
// corrupt file or an operator without a mapping fails the load with a zv::RuntimeError that
// names the file and the cause. Activations are float32, NHWC.
//
// One Interpreter is one runtime: never invoke it from two threads at once; give each thread
// its own Interpreter instead.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scripts/tools/tflite/kernel_isa.h"

namespace zv::tflite {

struct TensorInfo {
    std::string name;
    std::vector<int> shape;
    std::size_t element_count() const;
};

// Thread count used when none is given: 1, or the positive integer in the environment variable
// ZELVORA_NN_THREADS. The thread pool spin-waits, so more threads than free cores hurts badly.
int default_num_threads();

// How many processors this thread may run on (its affinity mask), at least 1.
int usable_cpus();

class Interpreter {
public:
    // Throws zv::FileNotFoundError when the file does not exist, zv::RuntimeError when it is not
    // a model this runner can execute. num_threads <= 0 means default_num_threads(); either is
    // capped at usable_cpus(), since threads that share a processor spin against each other.
    // `kernels` caps the instruction set of our own kernels; at none (or on a processor without
    // AVX2) XNNPACK runs every operator. `outputs`: the names of the outputs the caller reads;
    // operators that feed none of them do not run, and output() refuses the others. Empty: all.
    explicit Interpreter(const std::filesystem::path& model_file, int num_threads = 0,
                         KernelIsa kernels = KernelIsa::avx512,
                         const std::vector<std::string>& outputs = {});
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;
    Interpreter(Interpreter&&) noexcept;
    Interpreter& operator=(Interpreter&&) noexcept;

    std::size_t input_count() const;
    std::size_t output_count() const;
    const TensorInfo& input_info(std::size_t index) const;
    const TensorInfo& output_info(std::size_t index) const;
    // Position of the input / output tensor with this name; zv::KeyError when there is none.
    std::size_t input_index(std::string_view name) const;
    std::size_t output_index(std::string_view name) const;

    // Buffers stay valid and in place for the interpreter's lifetime; write the inputs, invoke,
    // read the outputs.
    float* input(std::size_t index);
    float* input(std::string_view name) { return input(input_index(name)); }
    // zv::RuntimeError for an output left out of the constructor's `outputs`.
    const float* output(std::size_t index) const;
    const float* output(std::string_view name) const { return output(output_index(name)); }

    void invoke();
    int num_threads() const;

    // For profiling. invoke() runs the model in steps: one operator (or fused group) on our own
    // kernels, or a run of operators on XNNPACK. Each step's label (operators and shapes) and
    // convolution FLOP; and invoke() calling `after_step` with each step's index when it is done.
    struct StepInfo {
        std::string label;
        double flops = 0;
    };
    std::vector<StepInfo> steps() const;
    void invoke(const std::function<void(std::size_t step)>& after_step);
    // Floating-point operations of one invoke in the model's convolutions (CONV_2D,
    // DEPTHWISE_CONV_2D) and FULLY_CONNECTED layers that run, counted from the model file: two
    // per multiply-add.
    double convolution_flops() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::tflite
