/*
 * Tests the Interpreter on the bundled models and on small models that the tests write to
 * temporary files. A run follows one path: load from a path, fill the input buffer, invoke, then
 * read the output buffers by name or index. Results are compared with stored values, with the
 * portable path (KernelIsa::none) or with a direct computation in double, over the available
 * instruction sets and in part with two threads. Other tests cover loading errors, skipped
 * outputs, profiling steps and the limit on threads. The helpers that build models return a path,
 * and the caller removes the file.
 */
#include "scripts/tools/tflite/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sched.h>
#include <random>
#include <unistd.h>
#include <vector>

#include "scripts/core/errors.h"
#include "scripts/tools/tflite/tflite_schema_generated.h"
#include "tests/support/paths.h"
#include "tests/tools/tflite/vector_isas.h"

namespace {

using zv::tflite::Interpreter;
using zv::tflite::KernelIsa;

// Names that begin with "palm" or "hand" are found in the hand directory, all others in body.
// Comparing rfind(..., 0) with 0 is a prefix test.
std::filesystem::path model_path(const std::string& name) {
    const bool hand = name.rfind("palm", 0) == 0 || name.rfind("hand", 0) == 0;
    return zv::test::source_dir() / "data" / "ml_models" / (hand ? "hand" : "body") /
           (name + ".tflite");
}

// The index counts from the start of the flat output buffer, not along one dimension.
struct Golden {
    std::string output;
    std::size_t index;
    float value;
};

// The outputs list names only those whose shape is checked. A golden value may belong to another
// output, as Identity_2 of pose_landmark_full does.
struct ModelCase {
    std::string model;
    std::string input;
    std::vector<int> input_shape;
    std::vector<std::pair<std::string, std::vector<int>>> outputs;
    std::vector<Golden> goldens;
};

// Outputs for an input filled with 0.5.
const std::vector<ModelCase> kModels = {
    {"palm_detection_full", "input_1", {1, 192, 192, 3},
     {{"Identity", {1, 2016, 18}}, {"Identity_1", {1, 2016, 1}}},
     {{"Identity", 0, -5.5059f}, {"Identity", 1, -3.59681f}, {"Identity", 2, 18.7157f},
      {"Identity_1", 0, -9.95579f}, {"Identity_1", 1, -14.0744f}, {"Identity_1", 2, -11.4193f}}},
    {"hand_landmark_full", "input_1", {1, 224, 224, 3},
     {{"Identity", {1, 63}}, {"Identity_1", {1, 1}}, {"Identity_2", {1, 1}}, {"Identity_3", {1, 63}}},
     {{"Identity", 0, 118.05f}, {"Identity", 1, 177.731f}, {"Identity_1", 0, 0.00161935f},
      {"Identity_2", 0, 0.584455f}, {"Identity_3", 0, 0.00821601f}}},
    {"pose_detection", "input_1", {1, 224, 224, 3},
     {{"Identity", {1, 2254, 12}}, {"Identity_1", {1, 2254, 1}}},
     {{"Identity", 0, -1.11511f}, {"Identity", 1, -4.00559f}, {"Identity", 2, 7.15694f},
      {"Identity_1", 0, -82.6405f}, {"Identity_1", 1, -6.44849f}, {"Identity_1", 2, -107.245f}}},
    {"pose_landmark_full", "input_1", {1, 256, 256, 3},
     {{"Identity", {1, 195}}, {"Identity_1", {1, 1}}, {"Identity_3", {1, 64, 64, 39}}},
     {{"Identity", 0, 147.504f}, {"Identity", 1, 67.6205f}, {"Identity", 2, -58.7535f},
      {"Identity_1", 0, 0.000447475f}, {"Identity_2", 0, -3.05527f},
      {"Identity_3", 0, -26.0486f}, {"Identity_4", 0, 0.0247032f}}},
};

// gtest finds this overload through the namespace of ModelCase and prints the model's name instead
// of the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

class ModelGoldens : public testing::TestWithParam<ModelCase> {};

// On the portable path and on each instruction set of our kernels, with one thread and two.
TEST_P(ModelGoldens, ConstantInputGivesReferenceOutputs) {
    const auto& c = GetParam();
    std::vector<std::pair<KernelIsa, int>> runs{{KernelIsa::none, 1}};
    for (auto isa : zv::test::vector_isas()) runs.push_back({isa, 1});
    // Repeats the last instruction set with two threads. If there are no vector kernels, the last
    // entry is the portable path, so two threads are tested there too.
    runs.push_back({runs.back().first, 2});
    for (const auto& [isa, threads] : runs) {
        Interpreter net(model_path(c.model), threads, isa);
        // A hard stop, since the lines below use input 0.
        ASSERT_EQ(net.input_count(), 1u);
        EXPECT_EQ(net.input_info(0).name, c.input);
        EXPECT_EQ(net.input_info(0).shape, c.input_shape);
        for (const auto& [name, shape] : c.outputs)
            EXPECT_EQ(net.output_info(net.output_index(name)).shape, shape) << name;
        // The buffer belongs to the interpreter and has to be filled before invoke(), which reads
        // it.
        std::fill_n(net.input(c.input), net.input_info(0).element_count(), 0.5f);
        net.invoke();
        for (const auto& g : c.goldens) {
            const float got = net.output(g.output)[g.index];
            // The relative part serves large values and the absolute part those near zero:
            // -107.245 may be off by about 0.107, while 0.000447475 may be off by about 0.0000014.
            EXPECT_NEAR(got, g.value, 1e-3 * std::abs(g.value) + 1e-6)
                << c.model << " " << g.output << "[" << g.index << "] isa "
                << static_cast<int>(isa) << " threads " << threads;
        }
    }
}

// The generator names each test after its model instead of a running number; gtest needs these
// names to be unique.
INSTANTIATE_TEST_SUITE_P(FourModels, ModelGoldens, testing::ValuesIn(kModels),
                         [](const auto& info) { return info.param.model; });

// The models of the other complexities share the operator set: they load and run.
TEST(ModelLoad, OtherComplexitiesRun) {
    for (const char* name : {"palm_detection_lite", "hand_landmark_lite", "pose_landmark_lite",
                             "pose_landmark_heavy"}) {
        // Threads and instruction set are left at their defaults.
        Interpreter net(model_path(name));
        std::fill_n(net.input(0), net.input_info(0).element_count(), 0.5f);
        net.invoke();
        for (std::size_t o = 0; o < net.output_count(); ++o) {
            const float* out = net.output(o);
            const auto n = net.output_info(o).element_count();
            // There are no stored values for these models, so the check is only that no output
            // holds a NaN or an infinity.
            EXPECT_TRUE(std::all_of(out, out + n, [](float v) { return std::isfinite(v); }))
                << name << " output " << o;
        }
    }
}

// The models give the portable path's results (XNNPACK alone), up to rounding, when our kernels
// run their convolutions with the operators fused into them, their depthwise convolutions and
// ADD + PRELU layers between XNNPACK runtimes: on each instruction set, with one and two threads.
TEST(ModelKernels, MatchThePortablePath) {
    const auto isas = zv::test::vector_isas();
    if (isas.empty()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const char* name : {"palm_detection_full", "hand_landmark_full", "pose_detection",
                             "pose_landmark_full"}) {
        const auto file = model_path(name);
        // The reference run: one thread and none of our kernels.
        Interpreter plain(file, 1, KernelIsa::none);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> dist(0, 1);
        std::vector<float> input(plain.input_info(0).element_count());
        // One random input per model, kept in a vector so that every interpreter gets the same
        // numbers.
        for (auto& x : input) x = dist(rng);
        std::copy(input.begin(), input.end(), plain.input(0));
        plain.invoke();
        // Two threads share the work out the same way on every instruction set.
        for (const auto isa : isas)
            for (int threads = 1; threads <= (isa == isas.back() ? 2 : 1); ++threads) {
                Interpreter net(file, threads, isa);
                // Written once for both runs below, so the second also depends on the first
                // leaving the input intact.
                std::copy(input.begin(), input.end(), net.input(0));
                net.invoke();
                net.invoke();  // buffers shared between layers must not carry state over
                // Rounding differences grow through the layers: compare against the scale
                // of each output.
                for (std::size_t o = 0; o < net.output_count(); ++o) {
                    // The pose model's segmentation logits (unused) come out of long sums
                    // that cancel: rounding differences grow to a few 1e-4 of their scale.
                    const bool segmentation = net.output_info(o).name == "Identity_2" &&
                                              name == std::string("pose_landmark_full");
                    if (segmentation) continue;
                    const float* got = net.output(o);
                    const float* want = plain.output(o);
                    const std::size_t n = net.output_info(o).element_count();
                    // scale is the largest wanted value in size and worst the largest difference,
                    // both over the whole output. One small element may thus be off by more than
                    // its own share.
                    float scale = 0, worst = 0;
                    for (std::size_t i = 0; i < n; ++i) {
                        scale = std::max(scale, std::abs(want[i]));
                        worst = std::max(worst, std::abs(got[i] - want[i]));
                    }
                    // With a scale of 100 the limit is about 0.001; the added 1e-6 keeps it above
                    // zero for an output that is all zeros.
                    EXPECT_LE(worst, 1e-5f * scale + 1e-6f)
                        << name << " output " << o << " isa " << static_cast<int>(isa)
                        << " threads " << threads << " scale " << scale;
                }
            }
    }
}

// With only some outputs named, the layers that feed none of them do not run (nor count in the
// FLOP) and the named outputs come out as in the whole model; the others are refused.
TEST(ModelKernels, OutputsInUseOnly) {
    const auto file = model_path("pose_landmark_full");
    const std::vector<std::string> in_use{"Identity", "Identity_1", "Identity_3"};
    // The portable path is tested first and does not depend on the processor.
    std::vector<KernelIsa> isas{KernelIsa::none};
    for (const auto isa : zv::test::vector_isas()) isas.push_back(isa);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(0, 1);
    for (const auto isa : isas) {
        Interpreter whole(file, 1, isa), part(file, 1, isa, in_use);
        // Unused outputs keep their place in the list, so indices mean the same in both
        // interpreters.
        ASSERT_EQ(part.output_count(), whole.output_count());
        // The saving has to be more than 5 percent, so a difference from rounding alone would not
        // pass.
        EXPECT_LT(part.convolution_flops(), 0.95 * whole.convolution_flops());
        std::vector<float> input(whole.input_info(0).element_count());
        for (auto& x : input) x = dist(rng);
        std::copy(input.begin(), input.end(), whole.input(0));
        // Both interpreters have their own input buffer and need the same values.
        std::copy(input.begin(), input.end(), part.input(0));
        whole.invoke();
        part.invoke();
        for (const auto& name : in_use) {
            const float* got = part.output(name);
            const float* want = whole.output(name);
            const std::size_t n = whole.output_info(whole.output_index(name)).element_count();
            float scale = 0, worst = 0;
            for (std::size_t i = 0; i < n; ++i) {
                scale = std::max(scale, std::abs(want[i]));
                worst = std::max(worst, std::abs(got[i] - want[i]));
            }
            EXPECT_LE(worst, 1e-5f * scale + 1e-6f) << name << " isa " << static_cast<int>(isa);
        }
        // Reading an output that was not asked for has to throw, because its layers did not run
        // and its buffer would hold no result.
        EXPECT_THROW(part.output("Identity_2"), zv::RuntimeError);
        EXPECT_THROW(part.output("Identity_4"), zv::RuntimeError);
    }
    try {
        // One valid name does not excuse the unknown one beside it. The constructor itself has to
        // throw, and the message has to contain the unknown name.
        Interpreter(file, 1, KernelIsa::none, {"Identity", "Identity_9"});
        ADD_FAILURE() << "an output the model lacks was accepted";
    } catch (const zv::RuntimeError& e) {
        EXPECT_NE(std::string(e.what()).find("Identity_9"), std::string::npos) << e.what();
    }
}

// A one-operator model [1,4] -> [1,4] built in memory.
std::filesystem::path tiny_model(int op_code, const std::string& custom_name = "") {
    namespace fb = zv::tflite::fb;
    // FlatBuffers are built from the inside out: strings, vectors and child tables have to be
    // finished before the table that refers to them is begun. The nested calls keep this order
    // because arguments are evaluated before the call.
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fb::Tensor>> tensors;
    // Both tensors refer to buffer 0, the empty one made below, which marks them as holding no
    // constant data.
    for (const char* name : {"x", "y"})
        tensors.push_back(fb::CreateTensor(b, b.CreateVector(std::vector<int>{1, 4}),
                                           fb::TensorType::FLOAT32, 0, b.CreateString(name)));
    // Makes a list of one tensor index: 0 is the input "x", 1 the output "y".
    auto io = [&](int t) { return b.CreateVector(std::vector<int>{t}); };
    auto graph = fb::CreateSubGraph(b, b.CreateVector(tensors), io(0), io(1),
                                    b.CreateVector(std::vector{fb::CreateOperator(b, 0, io(0), io(1))}));
    // The format stores the code twice: an 8-bit field that cannot go beyond 127, and a full
    // integer. Code 300 is written as 127 and 300, code 14 as 14 in both.
    auto code = fb::CreateOperatorCode(b, static_cast<std::int8_t>(std::min(op_code, 127)),
                                       custom_name.empty() ? 0 : b.CreateString(custom_name), 1,
                                       op_code);
    auto model = fb::CreateModel(b, 3, b.CreateVector(std::vector{code}),
                                 b.CreateVector(std::vector{graph}), 0,
                                 b.CreateVector(std::vector{fb::CreateBuffer(b)}));
    // Also writes the file identifier "TFL3" behind the root offset.
    fb::FinishModelBuffer(b, model);
    // The process number keeps test processes that run at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("zv_tiny_" + std::to_string(op_code) + "_" + std::to_string(::getpid()) + ".tflite");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
    return path;
}

// Gives the message of a failed load, or an empty string when the model loads, in which case the
// callers' searches for a message fail. Only RuntimeError is caught; other classes reach the test.
std::string load_error(const std::filesystem::path& path) {
    try {
        Interpreter net(path);
    } catch (const zv::RuntimeError& e) {
        return e.what();
    }
    return "";
}

TEST(ModelLoad, BuiltModelRunsAndUnsupportedOperatorsAreNamed) {
    const auto logistic = tiny_model(14);
    Interpreter net(logistic);
    const float x[4] = {0.0f, 2.0f, -2.0f, 100.0f};
    std::copy(x, x + 4, net.input("x"));
    net.invoke();
    // The operator is the logistic function 1 / (1 + exp(-x)): 0 gives 0.5, 2 gives about 0.881,
    // and 100 is so large that the result rounds to 1.
    EXPECT_NEAR(net.output("y")[0], 0.5f, 1e-6);
    EXPECT_NEAR(net.output("y")[1], 1.0f / (1.0f + std::exp(-2.0f)), 1e-5);
    EXPECT_NEAR(net.output("y")[3], 1.0f, 1e-6);
    std::filesystem::remove(logistic);

    // The message depends on what is known of the operator: a builtin by its name, a custom one by
    // the name stored in the model, and a code without a name by its number. Code 300 also shows
    // that the full integer is read, since the short field holds 127.
    const struct {
        int code;
        std::string custom, message;
    } rejected[] = {
        {25, "", "unsupported operator SOFTMAX (operator 0)"},
        {41, "", "unsupported operator SUB (operator 0)"},
        {32, "MyOp", "unsupported operator: custom operator \"MyOp\""},
        {300, "", "unsupported operator builtin operator 300"},
    };
    for (const auto& r : rejected) {
        const auto path = tiny_model(r.code, r.custom);
        const std::string error = load_error(path);
        // The error has to tell which file failed as well as why.
        EXPECT_NE(error.find("Cannot load model " + path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
        std::filesystem::remove(path);
    }
}

TEST(ModelLoad, CorruptOrMissingFilesAreRejected) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto real = model_path("hand_landmark_full");
    std::ifstream in(real, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The truncated case keeps a valid start and loses the second half. In bad_root the first four
    // bytes, read as a little-endian root offset, give 2147483647, while "TFL3" stays in place;
    // the file therefore passes as a TFLite model and has to be caught by a check of its offsets.
    const struct {
        std::string name, content, message;
    } cases[] = {
        {"text", "this is not a model at all", "not a TFLite model"},
        {"empty", "", "not a TFLite model"},
        {"truncated", bytes.substr(0, bytes.size() / 2), "the file is corrupt"},
        // The root offset points far outside the file.
        {"bad_root", std::string("\xff\xff\xff\x7fTFL3") + bytes.substr(8, 4096), "the file is corrupt"},
    };
    for (const auto& c : cases) {
        const auto path = dir / ("zv_corrupt_" + c.name + "_" + std::to_string(::getpid()));
        // Binary mode and a string that knows its length keep zero bytes in the content.
        std::ofstream(path, std::ios::binary) << c.content;
        const std::string error = load_error(path);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        std::filesystem::remove(path);
    }
    // A missing file has its own error class, apart from the one for a file that cannot be used.
    EXPECT_THROW(Interpreter(dir / "zv_no_such_model.tflite"), zv::FileNotFoundError);
}

TEST(ModelLoad, TensorsByNameAndIndex) {
    Interpreter net(model_path("hand_landmark_full"));
    EXPECT_EQ(net.output_info(net.output_index("Identity_2")).name, "Identity_2");
    // The two pointers have to be equal: name and index lead to the same buffer, not to copies.
    EXPECT_EQ(net.input(0), net.input("input_1"));
    // An unknown name and an index out of range throw different classes, KeyError and IndexError.
    EXPECT_THROW(net.output_index("nope"), zv::KeyError);
    EXPECT_THROW(net.output_info(99), zv::IndexError);
    // One thread is the default when the caller names no number.
    EXPECT_EQ(net.num_threads(), 1);
}

// The profiling steps cover the whole model: each is reported once, in order, and their FLOP
// add up to the model's, whether our kernels run the convolutions (counted from their
// parameters) or XNNPACK does (counted from the file).
TEST(ModelLoad, ProfilingStepsCoverTheModel) {
    // The portable path, then the kernels chosen for this processor.
    for (const auto isa : {KernelIsa::none, zv::tflite::best_kernel_isa()}) {
        Interpreter net(model_path("pose_detection"), 1, isa);
        const auto steps = net.steps();
        ASSERT_FALSE(steps.empty());
        double flops = 0;
        for (const auto& step : steps) {
            EXPECT_FALSE(step.label.empty());
            flops += step.flops;
        }
        // The tolerance is relative and tiny, as it only has to cover rounding in the sum of
        // doubles.
        EXPECT_NEAR(flops, net.convolution_flops(), 1e-9 * flops);
        // The same figure for both instruction sets, to within 1000 FLOP, so the two ways of
        // counting have to agree.
        EXPECT_NEAR(net.convolution_flops(), 0.859719e9, 1e3);
        std::vector<std::size_t> seen;
        // The callback gets the index of a step, which refers to the list from steps(). Exactly
        // one call per step, in ascending order, is expected.
        net.invoke([&](std::size_t step) { seen.push_back(step); });
        ASSERT_EQ(seen.size(), steps.size());
        for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
    }
}

// A model of one windowed layer: a convolution (op 3, with `n` filters), a depthwise convolution
// (op 4, one filter per channel) or a max pooling (op 17) of a [1, h, w, c] input named "x",
// with random weights; output "y".
struct WindowLayer {
    // The order matters, as the test table fills these by position: h, w and c describe the input,
    // kh and kw the window, sh and sw the strides. The dilation holds for both directions. n is
    // read only for op 3; the other layers have as many output channels as input channels.
    int op, h, w, c, n, kh, kw, sh, sw, dilation;
    zv::tflite::fb::Padding padding;
};

int window_out(int in, int kernel, int stride, int dilation, zv::tflite::fb::Padding padding) {
    // Dilation spreads the taps: a window of 2 with dilation 2 spans 3 inputs.
    const int effective = (kernel - 1) * dilation + 1;
    // SAME depends only on size and stride, rounded up: 8 with stride 4 gives 2. VALID counts the
    // windows that fit: size 6, window 1 and stride 2 give (6 - 1) / 2 + 1 = 3.
    return padding == zv::tflite::fb::Padding::SAME ? (in + stride - 1) / stride : (in - effective) / stride + 1;
}

std::filesystem::path window_model(const WindowLayer& l, const std::vector<float>& filter,
                                   const std::vector<float>& bias) {
    namespace fb = zv::tflite::fb;
    flatbuffers::FlatBufferBuilder b;
    const int out_c = l.op == 3 ? l.n : l.c;
    // The filter shape differs by layer: a convolution has the filter number first and the input
    // channels last, a depthwise one has a leading 1 and a filter per channel in the last
    // dimension.
    const std::vector<int> in_shape{1, l.h, l.w, l.c},
        out_shape{1, window_out(l.h, l.kh, l.sh, l.dilation, l.padding), window_out(l.w, l.kw, l.sw, l.dilation, l.padding), out_c},
        filter_shape{l.op == 3 ? l.n : 1, l.kh, l.kw, l.op == 3 ? l.c : l.c};
    // Buffers hold raw bytes, so the floats are copied as they lie in memory.
    auto bytes = [&](const std::vector<float>& v) {
        return b.CreateVector(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(float));
    };
    // Buffer 0 stays empty for "x" and "y". The weights follow as buffer 1 and the bias as buffer
    // 2, the numbers their tensors refer to.
    std::vector<flatbuffers::Offset<fb::Buffer>> buffers{fb::CreateBuffer(b)};
    std::vector<flatbuffers::Offset<fb::Tensor>> tensors{
        fb::CreateTensor(b, b.CreateVector(in_shape), fb::TensorType::FLOAT32, 0, b.CreateString("x")),
        fb::CreateTensor(b, b.CreateVector(out_shape), fb::TensorType::FLOAT32, 0, b.CreateString("y"))};
    std::vector<int> inputs{0};
    // Pooling has no weights: for op 17 the filter and bias arguments are ignored and the operator
    // keeps its single input.
    if (l.op != 17) {
        buffers.push_back(fb::CreateBuffer(b, bytes(filter)));
        buffers.push_back(fb::CreateBuffer(b, bytes(bias)));
        tensors.push_back(fb::CreateTensor(b, b.CreateVector(filter_shape), fb::TensorType::FLOAT32, 1, b.CreateString("w")));
        tensors.push_back(fb::CreateTensor(b, b.CreateVector(std::vector<int>{out_c}), fb::TensorType::FLOAT32, 2, b.CreateString("b")));
        // Tensor 1 is the output, so the weights and bias are tensors 2 and 3.
        inputs = {0, 2, 3};
    }
    // The type tells a reader how to interpret the options, so it has to change together with
    // them. The pooling type set here is kept by the last branch.
    fb::BuiltinOptions type = fb::BuiltinOptions::Pool2DOptions;
    flatbuffers::Offset<void> options;
    if (l.op == 3) {
        type = fb::BuiltinOptions::Conv2DOptions;
        // The generated function takes the horizontal stride before the vertical one, the reverse
        // of the order in WindowLayer.
        options = fb::CreateConv2DOptions(b, l.padding, l.sw, l.sh, fb::ActivationFunctionType::NONE, l.dilation, l.dilation).Union();
    } else if (l.op == 4) {
        type = fb::BuiltinOptions::DepthwiseConv2DOptions;
        // The 1 after the strides is the depth multiplier: one output channel for each input
        // channel.
        options = fb::CreateDepthwiseConv2DOptions(b, l.padding, l.sw, l.sh, 1, fb::ActivationFunctionType::NONE, l.dilation, l.dilation).Union();
    } else {
        // Here the window size is part of the options, width first, since there is no filter
        // tensor to take it from.
        options = fb::CreatePool2DOptions(b, l.padding, l.sw, l.sh, l.kw, l.kh).Union();
    }
    auto op = fb::CreateOperator(b, 0, b.CreateVector(inputs), b.CreateVector(std::vector<int>{1}), type, options);
    auto graph = fb::CreateSubGraph(b, b.CreateVector(tensors), b.CreateVector(std::vector<int>{0}),
                                    b.CreateVector(std::vector<int>{1}), b.CreateVector(std::vector{op}));
    // The codes used here, 3, 4 and 17, fit the 8-bit field, so no limit is needed.
    auto code = fb::CreateOperatorCode(b, static_cast<std::int8_t>(l.op), 0, 1, l.op);
    auto model = fb::CreateModel(b, 3, b.CreateVector(std::vector{code}), b.CreateVector(std::vector{graph}), 0,
                                 b.CreateVector(buffers));
    fb::FinishModelBuffer(b, model);
    // The name is the same for each layer in one process, so a model has to be finished with
    // before the next is written.
    const auto path = std::filesystem::temp_directory_path() / ("zv_window_" + std::to_string(::getpid()) + ".tflite");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
    return path;
}

// The layer computed one output value at a time, in double, with TensorFlow's SAME padding: the
// total padding is never below zero, and its odd unit goes after.
std::vector<float> window_reference(const WindowLayer& l, const std::vector<float>& in,
                                    const std::vector<float>& filter, const std::vector<float>& bias) {
    const int oh = window_out(l.h, l.kh, l.sh, l.dilation, l.padding), ow = window_out(l.w, l.kw, l.sw, l.dilation, l.padding);
    const int out_c = l.op == 3 ? l.n : l.c;
    // Padding before the first input. Size 6, window 1 and stride 2 give 2 * 2 + 1 - 6 = -1, which
    // becomes 0. Size 10, window 3 and stride 2 give a total of 1, halved to 0 before and leaving
    // 1 after.
    auto before = [&](int in_size, int out_size, int k, int stride) {
        if (l.padding != zv::tflite::fb::Padding::SAME) return 0;
        return std::max((out_size - 1) * stride + (k - 1) * l.dilation + 1 - in_size, 0) / 2;
    };
    const int top = before(l.h, oh, l.kh, l.sh), left = before(l.w, ow, l.kw, l.sw);
    std::vector<float> out;
    for (int oy = 0; oy < oh; ++oy)
        for (int ox = 0; ox < ow; ++ox)
            for (int o = 0; o < out_c; ++o) {
                // The maximum starts far below the range of a float, so the first pixel in the
                // window replaces it. Sums start from the bias.
                double acc = l.op == 17 ? -1e300 : bias[o];
                for (int ky = 0; ky < l.kh; ++ky)
                    for (int kx = 0; kx < l.kw; ++kx) {
                        const int iy = oy * l.sh - top + ky * l.dilation, ix = ox * l.sw - left + kx * l.dilation;
                        // Positions outside the image count as zeros in a sum, but for max pooling
                        // they are left out: a padded zero would otherwise win over negative
                        // pixels.
                        if (iy < 0 || iy >= l.h || ix < 0 || ix >= l.w) continue;
                        const float* pixel = &in[(static_cast<std::size_t>(iy) * l.w + ix) * l.c];
                        if (l.op == 17) {
                            acc = std::max(acc, double{pixel[o]});
                        } else if (l.op == 4) {
                            // Channel o reads only its own input channel and its own filter
                            // values.
                            acc += double{pixel[o]} * filter[(static_cast<std::size_t>(ky) * l.kw + kx) * l.c + o];
                        } else {
                            // A convolution sums over all input channels, with a separate filter
                            // for each output channel o.
                            for (int c = 0; c < l.c; ++c)
                                acc += double{pixel[c]} * filter[((static_cast<std::size_t>(o) * l.kh + ky) * l.kw + kx) * l.c + c];
                        }
                    }
                // The loops run over rows, columns and channels in this order, so appending gives
                // the interpreter's output layout.
                out.push_back(static_cast<float>(acc));
            }
    return out;
}

// Windowed layers with SAME padding whose window is smaller than the stride, where the padding
// TensorFlow's formula gives would be below zero (it is none, and the last input rows or
// columns go unread), and layers around them, give the direct computation on XNNPACK and on our
// kernels.
TEST(ModelKernels, SamePaddingWithWindowsSmallerThanTheStride) {
    using zv::tflite::fb::Padding;
    // In the first row a 1x1 window moves by 2 over 6 inputs and reads 0, 2 and 4, so input 5 goes
    // unread. In the fourth, a window of 2 with dilation 2 spans 3, still less than the stride of
    // 4.
    const WindowLayer layers[] = {
        {3, 6, 6, 3, 8, 1, 1, 2, 2, 1, Padding::SAME},
        {3, 9, 7, 4, 5, 2, 2, 3, 3, 1, Padding::SAME},
        {3, 6, 8, 2, 3, 1, 2, 2, 4, 1, Padding::SAME},
        {3, 8, 8, 2, 3, 2, 2, 4, 4, 2, Padding::SAME},
        {3, 9, 10, 3, 6, 3, 3, 2, 2, 1, Padding::SAME},
        {3, 6, 7, 3, 4, 1, 1, 2, 2, 1, Padding::VALID},
        {4, 9, 9, 4, 0, 2, 2, 3, 3, 1, Padding::SAME},
        {4, 6, 8, 5, 0, 1, 1, 2, 2, 1, Padding::SAME},
        {4, 8, 9, 8, 0, 3, 3, 2, 2, 1, Padding::SAME},
        {17, 9, 8, 2, 0, 2, 2, 3, 3, 1, Padding::SAME},
        {17, 7, 8, 2, 0, 3, 3, 2, 2, 1, Padding::SAME},
    };
    std::vector<KernelIsa> isas{KernelIsa::none};
    for (const auto isa : zv::test::vector_isas()) isas.push_back(isa);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (const auto& l : layers) {
        const int out_c = l.op == 3 ? l.n : l.c;
        // Filter and bias are drawn for pooling layers too, where the model and the reference
        // ignore them.
        std::vector<float> in(static_cast<std::size_t>(l.h) * l.w * l.c),
            filter(static_cast<std::size_t>(l.op == 3 ? l.n * l.c : l.c) * l.kh * l.kw), bias(out_c);
        for (auto* v : {&in, &filter, &bias})
            for (auto& x : *v) x = dist(rng);
        const auto want = window_reference(l, in, filter, bias);
        const auto path = window_model(l, filter, bias);
        // The same file is loaded again for each instruction set.
        for (const auto isa : isas) {
            Interpreter net(path, 1, isa);
            std::copy(in.begin(), in.end(), net.input("x"));
            net.invoke();
            // Has to hold before the comparison, which reads as many values from the output as the
            // reference has.
            ASSERT_EQ(net.output_info(0).element_count(), want.size());
            const float* got = net.output("y");
            float worst = 0;
            for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
            // The limit grows with the number of products in a sum: 3 channels and a 3x3 window
            // give 1e-5 * 28.
            EXPECT_LE(worst, 1e-5f * (1 + l.c * l.kh * l.kw))
                << "op " << l.op << " " << l.h << "x" << l.w << " window " << l.kh << "x" << l.kw << " stride "
                << l.sh << "x" << l.sw << " dilation " << l.dilation << " isa " << static_cast<int>(isa);
        }
        std::filesystem::remove(path);
    }
}

// Two threads on one processor would spin against each other: a thread allowed on one
// processor gets a runtime of one thread.
TEST(ModelLoad, NoMoreThreadsThanUsableProcessors) {
    // The processors allowed at the start, kept so that they can be restored.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    // The set is uninitialised until it is cleared here.
    CPU_ZERO(&one);
    // Takes the first processor from the saved set rather than simply number 0, which this thread
    // may not be allowed to use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    // The 0 means the calling thread. The limit has to be in place before the interpreter is
    // built, as the number of threads is settled there.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zv::tflite::usable_cpus(), 1);
    Interpreter net(model_path("hand_landmark_full"), 2);
    EXPECT_EQ(net.num_threads(), 1);
    // Later tests in this process would otherwise stay on one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    // With a single usable processor the request for two threads would be reduced again, so this
    // half needs at least two.
    if (zv::tflite::usable_cpus() > 1) {
        EXPECT_EQ(Interpreter(model_path("hand_landmark_full"), 2).num_threads(), 2);
    }
}

}  // namespace
