/*
 * Loads a TFLite model and runs it as a list of steps, each either an XNNPACK runtime over a run
 * of operators or one operator of the project's own kernels. Loading checks the file, folds
 * compressed constants into floats, joins neighbouring operators, assigns buffers and builds the
 * runtimes, in that order. Steps pass tensors through `buffers`, whose addresses are bound into
 * the runtimes, so the buffers must keep their place after loading. invoke walks the steps and
 * then does the final concatenations by copying. Pointers into the model file are valid only while
 * loading.
 */
#include "scripts/tools/tflite/interpreter.h"

#include <pthreadpool.h>
#include <sched.h>
#include <xnnpack.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

#include "scripts/core/errors.h"
#include "scripts/tools/tflite/add_prelu.h"
#include "scripts/tools/tflite/block.h"
#include "scripts/tools/tflite/conv.h"
#include "scripts/tools/tflite/depthwise.h"
#include "scripts/tools/tflite/tflite_schema_generated.h"

namespace zv::tflite {

namespace fb = zv::tflite::fb;

namespace {

// Builtin operator codes of the model format (the ones this runner knows by name).
enum Op : int {
    kAdd = 0, kConcatenation = 2, kConv2D = 3, kDepthwiseConv2D = 4, kDepthToSpace = 5,
    kDequantize = 6, kFullyConnected = 9, kLogistic = 14, kMaxPool2D = 17, kReshape = 22,
    kResizeBilinear = 23, kPad = 34, kMean = 40, kPrelu = 54, kDensify = 124,
};

// Names of the builtin operators in code order, for load errors.
constexpr std::array<const char*, 127> kOpNames = {
    "ADD", "AVERAGE_POOL_2D", "CONCATENATION", "CONV_2D", "DEPTHWISE_CONV_2D", "DEPTH_TO_SPACE",
    "DEQUANTIZE", "EMBEDDING_LOOKUP", "FLOOR", "FULLY_CONNECTED", "HASHTABLE_LOOKUP",
    "L2_NORMALIZATION", "L2_POOL_2D", "LOCAL_RESPONSE_NORMALIZATION", "LOGISTIC", "LSH_PROJECTION",
    "LSTM", "MAX_POOL_2D", "MUL", "RELU", "RELU_N1_TO_1", "RELU6", "RESHAPE", "RESIZE_BILINEAR",
    "RNN", "SOFTMAX", "SPACE_TO_DEPTH", "SVDF", "TANH", "CONCAT_EMBEDDINGS", "SKIP_GRAM", "CALL",
    "CUSTOM", "EMBEDDING_LOOKUP_SPARSE", "PAD", "UNIDIRECTIONAL_SEQUENCE_RNN", "GATHER",
    "BATCH_TO_SPACE_ND", "SPACE_TO_BATCH_ND", "TRANSPOSE", "MEAN", "SUB", "DIV", "SQUEEZE",
    "UNIDIRECTIONAL_SEQUENCE_LSTM", "STRIDED_SLICE", "BIDIRECTIONAL_SEQUENCE_RNN", "EXP", "TOPK_V2",
    "SPLIT", "LOG_SOFTMAX", "DELEGATE", "BIDIRECTIONAL_SEQUENCE_LSTM", "CAST", "PRELU", "MAXIMUM",
    "ARG_MAX", "MINIMUM", "LESS", "NEG", "PADV2", "GREATER", "GREATER_EQUAL", "LESS_EQUAL",
    "SELECT", "SLICE", "SIN", "TRANSPOSE_CONV", "SPARSE_TO_DENSE", "TILE", "EXPAND_DIMS", "EQUAL",
    "NOT_EQUAL", "LOG", "SUM", "SQRT", "RSQRT", "SHAPE", "POW", "ARG_MIN", "FAKE_QUANT",
    "REDUCE_PROD", "REDUCE_MAX", "PACK", "LOGICAL_OR", "ONE_HOT", "LOGICAL_AND", "LOGICAL_NOT",
    "UNPACK", "REDUCE_MIN", "FLOOR_DIV", "REDUCE_ANY", "SQUARE", "ZEROS_LIKE", "FILL", "FLOOR_MOD",
    "RANGE", "RESIZE_NEAREST_NEIGHBOR", "LEAKY_RELU", "SQUARED_DIFFERENCE", "MIRROR_PAD", "ABS",
    "SPLIT_V", "UNIQUE", "CEIL", "REVERSE_V2", "ADD_N", "GATHER_ND", "COS", "WHERE", "RANK", "ELU",
    "REVERSE_SEQUENCE", "MATRIX_DIAG", "QUANTIZE", "MATRIX_SET_DIAG", "ROUND", "HARD_SWISH", "IF",
    "WHILE", "NON_MAX_SUPPRESSION_V4", "NON_MAX_SUPPRESSION_V5", "SCATTER_ND", "SELECT_V2",
    "DENSIFY", "SEGMENT_SUM", "BATCH_MATMUL",
};

// A code past the table, or the -1 that FirstPass::code gives for a bad index, is printed as a
// number, so an error message can be built for whatever the file contains.
std::string op_name(int code) {
    if (code >= 0 && code < static_cast<int>(kOpNames.size())) return kOpNames[code];
    return "builtin operator " + std::to_string(code);
}

// Widens an IEEE half to a float exactly, by rebuilding the bit pattern: the sign moves up 16
// bits, the 10 mantissa bits move to the top of the 23, and the exponent is rebiased. Zeros keep
// their sign.
float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    const std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A half subnormal has no implicit leading one, so it cannot be rebiased like the
            // others. Its value is mantissa * 2^-24, which a float holds as a normal number:
            // 0x0001 gives 2^-24, 0x0200 gives 2^-15.
            const float value = std::ldexp(static_cast<float>(mantissa), -24);
            return sign ? -value : value;
        }
    } else if (exponent == 31) {
        // Exponent 31 marks infinity and NaN and must become the float's all-ones exponent, not 31
        // + 112. 0x7c00 turns into 0x7f800000 (infinity), and a nonzero mantissa stays nonzero, so
        // a NaN stays a NaN.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // 112 is the difference of the biases, 127 - 15. For 0x4200 the exponent is 16 and the
        // mantissa 0x200: 16 + 112 = 128 stands for 2^1 and the mantissa for 1.5, which makes 3.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    // Copied byte by byte because reading the integer through a float pointer would break the
    // aliasing rules.
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Initialises XNNPACK once per process, however many interpreters are loaded and from whichever
// threads. The status is kept, so after a failure each later call throws as well without trying
// again.
void ensure_xnnpack() {
    static std::once_flag once;
    static xnn_status status = xnn_status_uninitialized;
    std::call_once(once, [] { status = xnn_initialize(nullptr); });
    if (status != xnn_status_success)
        throw RuntimeError("XNNPACK could not be initialised (status " +
                           std::to_string(static_cast<int>(status)) + ")");
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Output bounds of a fused activation, or nothing for one that is not a clamp.
std::optional<std::pair<float, float>> fused_clamp(fb::ActivationFunctionType f) {
    switch (f) {
        case fb::ActivationFunctionType::NONE: return std::pair{-kInf, kInf};
        case fb::ActivationFunctionType::RELU: return std::pair{0.0f, kInf};
        case fb::ActivationFunctionType::RELU_N1_TO_1: return std::pair{-1.0f, 1.0f};
        case fb::ActivationFunctionType::RELU6: return std::pair{0.0f, 6.0f};
        // Activations that are not a plain clamp end here. The host_ functions take the empty
        // result as a reason to decline the operator; clamp_of turns it into a load error.
        default: return std::nullopt;
    }
}

// Output size and padding before and after of a window along one axis, or nothing when the
// input is smaller than a VALID window. SAME pads as TensorFlow does: never below zero in total
// (a window smaller than the stride leaves the last inputs unread), the odd unit after.
struct Extent {
    int out = 0, pad = 0, pad_after = 0;
};
// With SAME, in = 6, kernel = 3 and stride = 2 give out = 7 / 2 = 3 and total = 2 * 2 + 3 - 6 = 1,
// so 0 goes before and 1 after. VALID gives (6 - 3) / 2 + 1 = 2 with no padding. The stride
// divides, so callers make sure it is at least 1 before calling.
std::optional<Extent> window_extent(int in, int kernel, int stride, fb::Padding padding) {
    if (padding == fb::Padding::SAME) {
        const int out = (in + stride - 1) / stride;
        // The maximum matters when the window is smaller than the stride: in = 4, kernel = 1,
        // stride = 2 gives out = 2 and 2 + 1 - 4 = -1, which has to count as no padding.
        const int total = std::max((out - 1) * stride + kernel - in, 0);
        return Extent{out, total / 2, total - total / 2};
    }
    if (in < kernel) return std::nullopt;
    return Extent{(in - kernel) / stride + 1, 0, 0};
}

// Activation buffers start on a cache line, as XNNPACK's own do: a vector load or store of a
// whole line that straddles two costs two.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlign{64};
    CacheLineAllocator() = default;
    // Containers may rebind an allocator to another element type, which needs this conversion;
    // there is no state to carry over.
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
    // Memory from the aligned form of operator new has to go back through the aligned form of
    // delete with the same alignment.
    void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
    // There is no state, so what one instance allocated another may free, and a vector can take
    // over another's storage when it is moved.
    bool operator==(const CacheLineAllocator&) const { return true; }
};

// Bytes per element, or 0 for a type not listed. A caller that divides by the result has to rule
// out 0 first, as fold_densify does by accepting just the two float types.
std::size_t element_size(fb::TensorType type) {
    switch (type) {
        case fb::TensorType::FLOAT32:
        case fb::TensorType::INT32:
        case fb::TensorType::UINT32: return 4;
        case fb::TensorType::FLOAT16:
        case fb::TensorType::INT16:
        case fb::TensorType::UINT16: return 2;
        case fb::TensorType::INT8:
        case fb::TensorType::UINT8:
        case fb::TensorType::BOOL: return 1;
        case fb::TensorType::INT64:
        case fb::TensorType::UINT64:
        case fb::TensorType::FLOAT64: return 8;
        default: return 0;
    }
}

}  // namespace

// An empty shape is a scalar and counts as one element; a dimension of 0 makes the whole count 0.
std::size_t TensorInfo::element_count() const {
    std::size_t n = 1;
    for (int d : shape) n *= static_cast<std::size_t>(d);
    return n;
}

// Thread count for callers that ask for none in particular: the environment variable when it is a
// whole decimal number from 1 to 64, otherwise 1.
int default_num_threads() {
    if (const char* text = std::getenv("ZELVORA_NN_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        // `end != text` rejects a string without digits and `*end == '\0'` rejects trailing
        // characters, so "4" is taken while "4x", "0" and "65" fall through to the single thread.
        if (end != text && *end == '\0' && n > 0 && n <= 64) return static_cast<int>(n);
    }
    return 1;
}

// Counts the processors the calling thread is allowed to run on, which can be fewer than the
// machine has when the process is confined to some of them. If the mask cannot be read the answer
// is 1, so the result is usable as a thread limit as it stands.
int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

// Holds the state of two phases. The parsing state (`model`, `graph`, `constant`, `value_id` and
// the sets of constants) serves load and is emptied or meaningless afterwards; invoke works from
// `steps`, `host_ops`, `concats`, `buffers`, `buffer_of` and `pool`. A helper that calls tensor(),
// shape() or raw_bytes() therefore belongs to loading.
struct Interpreter::Impl {
    std::string path;
    // The whole model file. `model`, `graph` and the operator pointers in the nodes point into
    // these bytes, so they must not be resized or released before loading has finished.
    std::vector<std::uint8_t> file;
    const fb::Model* model = nullptr;
    const fb::SubGraph* graph = nullptr;
    std::size_t tensor_count = 0;

    // Float constants the runtime reads: folded weights and zero biases. The inner vectors'
    // storage never moves, so XNNPACK may keep pointers into it.
    std::vector<std::vector<float>> owned;
    // Points into `owned`. Two tensors can share one pointer, since a DEQUANTIZE of an already
    // folded input just passes it on; the sets below are keyed by pointer so that such sharing is
    // respected when constants are freed.
    std::vector<const float*> constant;                  // per tensor, or null
    // Constants XNNPACK copies into its own packed weights, and constants it reads while running:
    // the first kind (unless also the second) is freed once the runtime exists.
    std::set<const float*> packed, read_at_run_time;
    // Dimensions to declare to XNNPACK in place of the model's shape, with the same element count.
    // value() reads them when it defines the tensor, so they must be set before that.
    std::vector<std::optional<std::vector<std::size_t>>> declared_dims;
    std::vector<std::uint32_t> value_id;     // in the subgraph being defined
    // Per tensor: a graph input, or written by a step or operator already built. It is filled in
    // execution order, which lets a read before the write be caught at load.
    std::vector<bool> produced;
    // Tensors that live in buffers of ours: graph inputs and outputs, the host operators' inputs
    // and outputs, and whatever one XNNPACK runtime hands to another.
    std::vector<bool> boundary;
    // For the subgraph being defined: boundary tensors it reads from / writes to our buffers.
    std::vector<bool> external_in, external_out;

    // One concatenation at the end of the graph, carried out as plain copies: `outer` rounds, each
    // taking chunks[i] floats from input i in turn.
    struct HostConcat {
        std::vector<int> inputs;
        int output = -1;
        int axis = 0;
        std::size_t outer = 1;              // product of the dimensions before the axis
        std::vector<std::size_t> chunks;    // per input: elements per outer step
    };
    std::vector<HostConcat> concats;

    // Operators run by our own kernels between XNNPACK runtimes: convolutions (with the ADD and
    // PRELU that alone read their result), fused blocks of convolutions around a depthwise one
    // (block.h), depthwise convolutions (any of them with the PAD before it), and an ADD whose
    // only reader is a PRELU together with that PRELU.
    struct HostOp {
        // The kind decides which fields count: conv uses `packed_conv`, block uses `fused`,
        // depthwise uses `params`, `filter` and `bias`, and add_prelu uses `slope`, `pixels` and
        // `channels`. `inputs` and `output` apply to each kind.
        enum Kind { conv, block, depthwise, add_prelu } kind = depthwise;
        std::string name;
        // The first is the main input. A second one is the residual of a convolution or block, or
        // the other term of an add_prelu; order matters to invoke, which picks them by position.
        std::vector<int> inputs;   // activations
        int output = -1;
        DepthwiseParams params;
        // These three are borrowed from `owned`. Whoever sets them must also put them in
        // `read_at_run_time`, or the clean-up at the end of load may release them under the
        // kernel.
        const float* filter = nullptr;
        const float* bias = nullptr;
        const float* slope = nullptr;
        std::size_t pixels = 0, channels = 0;
        std::unique_ptr<PackedConv> packed_conv;
        std::unique_ptr<FusedBlock> fused;
    };
    std::vector<HostOp> host_ops;
    KernelIsa kernel_isa = KernelIsa::none;

    struct Node {
        // Points into the file's bytes, so it may be followed during load but not from invoke.
        const fb::Operator* op;
        int code;
        // Index in the model's operator list, used in error messages and to find the operator's
        // flops.
        unsigned position;
    };
    // The graph in execution order: an XNNPACK runtime over a run of operators, or one host
    // operator.
    struct Step {
        std::vector<Node> nodes;
        // Index into `host_ops`, or -1 for an XNNPACK step. An index survives the growth of that
        // vector while steps are being added, which a pointer would not.
        int host = -1;
        // Owned by the step and deleted in ~Impl; null for a host step.
        xnn_runtime_t runtime = nullptr;
        Interpreter::StepInfo info;   // for profiling
    };
    std::vector<Step> steps;

    std::vector<TensorInfo> input_infos, output_infos;
    std::vector<int> input_tensors, output_tensors;
    std::vector<bool> output_used;   // per output: computed (named by the caller, or all)
    // Sized once by plan_buffers. From then on the runtimes hold the raw addresses given to
    // xnn_setup_runtime, and input() and output() hand them to callers, so neither the contents'
    // storage nor a buffer's size may change.
    std::vector<std::vector<float, CacheLineAllocator<float>>> buffers;   // shared by tensors
    std::vector<int> buffer_of;                // tensor -> index into buffers, or -1

    xnn_subgraph_t subgraph = nullptr;   // the one being defined
    pthreadpool_t pool = nullptr;
    int threads = 1;
    double flops = 0;

    // Also cleans up after a load that threw halfway. `subgraph` is non-null only if building a
    // runtime failed between its creation and its deletion. The pool goes last because the
    // runtimes were created with it.
    ~Impl() {
        for (auto& step : steps)
            if (step.runtime) xnn_delete_runtime(step.runtime);
        if (subgraph) xnn_delete_subgraph(subgraph);
        if (pool) pthreadpool_destroy(pool);
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw RuntimeError("Cannot load model " + path + ": " + why);
    }

    // The range check for tensor indices from the file. An omitted optional input is stored as -1
    // and would be an error here, so callers test for a negative index first.
    const fb::Tensor* tensor(int index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= tensor_count)
            fail("tensor index " + std::to_string(index) + " out of range");
        return graph->tensors()->Get(static_cast<unsigned>(index));
    }

    std::string tensor_label(int index) const {
        const auto* t = tensor(index);
        return "tensor " + std::to_string(index) +
               (t->name() ? " \"" + t->name()->str() + "\"" : std::string());
    }

    // The model's shape as ints. A tensor without a shape gives an empty vector, which elements()
    // counts as one value; negative dimensions are refused here, so the conversions to size_t
    // elsewhere cannot wrap.
    std::vector<int> shape(int index) const {
        const auto* t = tensor(index);
        std::vector<int> s;
        if (t->shape())
            for (int d : *t->shape()) {
                if (d < 0) fail("negative dimension in " + tensor_label(index));
                s.push_back(d);
            }
        return s;
    }

    std::size_t elements(int index) const {
        std::size_t n = 1;
        for (int d : shape(index)) n *= static_cast<std::size_t>(d);
        return n;
    }

    // The raw bytes stored for a tensor, or an empty span when it has none.
    std::pair<const std::uint8_t*, std::size_t> raw_bytes(int index) const {
        const auto* t = tensor(index);
        const auto* buffers_vec = model->buffers();
        // Buffer 0 is the format's convention for a tensor without stored data, which is what an
        // activation has.
        if (t->buffer() == 0 || !buffers_vec) return {nullptr, 0};
        if (t->buffer() >= buffers_vec->size())
            fail("buffer index out of range in " + tensor_label(index));
        const auto* b = buffers_vec->Get(t->buffer());
        if (b->data() && b->data()->size() > 0) return {b->data()->data(), b->data()->size()};
        // Large models keep tensor data behind the flatbuffer and give its position from the start
        // of the file; offsets of 0 and 1 mean there is none.
        if (b->offset() > 1) {
            // Compared by subtraction instead of as offset + size: both are 64-bit numbers from
            // the file, and a sum could wrap round to a small value and pass. The first test keeps
            // the subtraction from going below zero.
            if (b->offset() > file.size() || b->size() > file.size() - b->offset())
                fail("buffer outside the file in " + tensor_label(index));
            return {file.data() + b->offset(), static_cast<std::size_t>(b->size())};
        }
        return {nullptr, 0};
    }

    // Folded tensors have no bytes of their own in the file but do have an entry in `constant`, so
    // the answer for the output of a DEQUANTIZE or DENSIFY is right only after load's folding
    // loop. The index must not be negative.
    bool is_constant(int index) const { return constant[index] || raw_bytes(index).first; }

    // Integer parameters such as axes and paddings, widened to 64 bits. It fails the load when the
    // tensor is not a constant, so code that wants to fall back to another path has to check
    // raw_bytes first.
    std::vector<std::int64_t> int_constant(int index) const {
        const auto* t = tensor(index);
        auto [data, size] = raw_bytes(index);
        if (!data) fail(tensor_label(index) + " must be a constant");
        std::vector<std::int64_t> values(elements(index));
        if (t->type() == fb::TensorType::INT32 && size == values.size() * 4) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                std::int32_t v;
                // Copied with memcpy because the bytes come from an arbitrary place in the file
                // and need not be aligned for the integer type.
                std::memcpy(&v, data + 4 * i, 4);
                values[i] = v;
            }
        } else if (t->type() == fb::TensorType::INT64 && size == values.size() * 8) {
            for (std::size_t i = 0; i < values.size(); ++i) std::memcpy(&values[i], data + 8 * i, 8);
        } else {
            fail(tensor_label(index) + " must be an int32 or int64 constant of its shape");
        }
        return values;
    }

    // Takes over the values and records them as the tensor's constant. Growing `owned` moves the
    // vector objects but not their heap storage, so pointers given out earlier remain good.
    const float* store(int index, std::vector<float> values) {
        owned.push_back(std::move(values));
        constant[index] = owned.back().data();
        return constant[index];
    }

    // fp16 (or fp32) constant -> float.
    void fold_dequantize(int in, int out) {
        if (elements(in) != elements(out)) fail("DEQUANTIZE changes the element count");
        // The input was folded already, for instance by a DENSIFY in front of it, and is float by
        // now. Both tensors then share one array instead of a copy.
        if (constant[in]) {
            constant[out] = constant[in];
            return;
        }
        const auto* t = tensor(in);
        auto [data, size] = raw_bytes(in);
        if (!data) fail("DEQUANTIZE of a non-constant " + tensor_label(in) + " is not supported");
        const std::size_t n = elements(in);
        std::vector<float> values(n);
        // The byte count must match the shape exactly, so the loop cannot run past the stored data
        // and a truncated constant is reported.
        if (t->type() == fb::TensorType::FLOAT16 && size == 2 * n) {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint16_t h;
                std::memcpy(&h, data + 2 * i, 2);
                values[i] = half_to_float(h);
            }
        } else if (t->type() == fb::TensorType::FLOAT32 && size == 4 * n) {
            std::memcpy(values.data(), data, 4 * n);
        } else {
            fail("DEQUANTIZE of " + tensor_label(in) +
                 " is supported for float16 constants only");
        }
        store(out, std::move(values));
    }

    static std::vector<std::uint32_t> index_vector(fb::SparseIndexVector type, const void* v) {
        std::vector<std::uint32_t> out;
        // A missing vector is returned empty; the walk in fold_densify then fails at its length
        // check instead of reading from it.
        if (!v) return out;
        switch (type) {
            case fb::SparseIndexVector::Int32Vector:
                // Negative entries are all brought to -1, which becomes 4294967295 as an unsigned
                // number. No segment or index check in fold_densify lets that through, so they
                // need no test of their own.
                if (auto* x = static_cast<const fb::Int32Vector*>(v)->values())
                    for (int i : *x) out.push_back(static_cast<std::uint32_t>(std::max(i, -1)));
                break;
            case fb::SparseIndexVector::Uint16Vector:
                if (auto* x = static_cast<const fb::Uint16Vector*>(v)->values())
                    out.assign(x->begin(), x->end());
                break;
            case fb::SparseIndexVector::Uint8Vector:
                if (auto* x = static_cast<const fb::Uint8Vector*>(v)->values())
                    out.assign(x->begin(), x->end());
                break;
            default: break;
        }
        return out;
    }

    // Sparse constant (dense and CSR dimensions, natural traversal order) -> dense float.
    void fold_densify(int in, int out) {
        const auto* t = tensor(in);
        const auto* sparsity = t->sparsity();
        if (!sparsity || !sparsity->dim_metadata())
            fail("DENSIFY input " + tensor_label(in) + " has no sparsity parameters");
        const std::vector<int> dims = shape(in);
        if (shape(out) != dims) fail("DENSIFY changes the shape of " + tensor_label(in));
        const auto* meta = sparsity->dim_metadata();
        // One entry per dimension and no block map: with blocks there would be further levels
        // whose indices address positions inside a block, which the walk below does not compute.
        if (meta->size() != dims.size() || (sparsity->block_map() && sparsity->block_map()->size()))
            fail("DENSIFY: block-sparse " + tensor_label(in) + " is not supported");
        // A missing traversal order is taken as the natural one, 0, 1, 2 and so on, which lets the
        // walk build row-major offsets from level to level.
        if (sparsity->traversal_order())
            for (unsigned i = 0; i < sparsity->traversal_order()->size(); ++i)
                if (sparsity->traversal_order()->Get(i) != static_cast<int>(i))
                    fail("DENSIFY: traversal order of " + tensor_label(in) + " is not supported");
        auto [data, size] = raw_bytes(in);
        const std::size_t width = element_size(t->type());
        if (!data || (t->type() != fb::TensorType::FLOAT16 && t->type() != fb::TensorType::FLOAT32))
            fail("DENSIFY of " + tensor_label(in) + " needs float16 or float32 constant values");
        // `width` is 2 or 4 at this point because of the type check above, so the division is
        // defined.
        const std::size_t value_count = size / width;
        auto value = [&](std::size_t i) {
            if (width == 2) {
                std::uint16_t h;
                std::memcpy(&h, data + 2 * i, 2);
                return half_to_float(h);
            }
            float f;
            std::memcpy(&f, data + 4 * i, 4);
            return f;
        };

        struct Level {
            bool sparse;
            std::size_t dense_size;
            std::vector<std::uint32_t> segments, indices;
        };
        std::vector<Level> levels;
        for (unsigned i = 0; i < meta->size(); ++i) {
            const auto* m = meta->Get(i);
            // For a sparse level the stored dense size is not compared with the shape, since its
            // extent is taken from `dims`; for a dense level the two must agree, or the value
            // positions would be computed with the wrong stride.
            Level level{m->format() == fb::DimensionType::SPARSE_CSR,
                        static_cast<std::size_t>(std::max(m->dense_size(), 0)), {}, {}};
            if (level.sparse) {
                level.segments = index_vector(m->array_segments_type(), m->array_segments());
                level.indices = index_vector(m->array_indices_type(), m->array_indices());
            } else if (level.dense_size != static_cast<std::size_t>(dims[i])) {
                fail("DENSIFY: dense size mismatch in " + tensor_label(in));
            }
            levels.push_back(std::move(level));
        }

        // Starts out as zeros because the walk writes just the stored values; whatever the sparse
        // levels skip stays zero.
        std::vector<float> dense(elements(in), 0.0f);
        // Descends one dimension per level. `position` counts entries among those stored at the
        // level, `offset` is the row-major place in the dense result. Take dims {2, 3}, dense then
        // sparse, with segments {0, 1, 3} and indices {2, 0, 1}: row 0 covers k = 0 and writes
        // value 0 to offset 0 * 3 + 2 = 2; row 1 covers k = 1 and 2 and writes values 1 and 2 to
        // offsets 3 and 4.
        auto walk = [&](auto&& self, std::size_t level, std::size_t position,
                        std::size_t offset) -> void {
            // Past the last dimension `position` has become the index of the value itself.
            if (level == levels.size()) {
                if (position >= value_count) fail("DENSIFY: too few values in " + tensor_label(in));
                dense[offset] = value(position);
                return;
            }
            const Level& l = levels[level];
            const std::size_t extent = static_cast<std::size_t>(dims[level]);
            // A dense level stores each of its children, so position and offset advance by the
            // same rule.
            if (!l.sparse) {
                for (std::size_t i = 0; i < extent; ++i)
                    self(self, level + 1, position * extent + i, offset * extent + i);
                return;
            }
            // An entry's children lie between two neighbouring segment values, so a level needs
            // one more segment than it has parents.
            if (position + 1 >= l.segments.size())
                fail("DENSIFY: segment vector too short in " + tensor_label(in));
            const std::size_t begin = l.segments[position], end = l.segments[position + 1];
            // Checking `end` against the index vector here keeps `l.indices[k]` in range for the
            // whole loop below.
            if (begin > end || end > l.indices.size())
                fail("DENSIFY: bad segments in " + tensor_label(in));
            for (std::size_t k = begin; k < end; ++k) {
                if (l.indices[k] >= extent) fail("DENSIFY: index out of range in " + tensor_label(in));
                self(self, level + 1, k, offset * extent + l.indices[k]);
            }
        };
        walk(walk, 0, 0, 0);
        store(out, std::move(dense));
    }

    // The tensor's id in the subgraph being defined, defined on first use and remembered until
    // build_runtime resets the ids for the next subgraph. A constant is declared with its data, an
    // activation without; whether an activation crosses the step's border decides its flags.
    std::uint32_t value(int index) {
        if (value_id[index] != XNN_INVALID_VALUE_ID) return value_id[index];
        const auto* t = tensor(index);
        std::vector<std::size_t> dims;
        if (declared_dims[index]) {
            dims = *declared_dims[index];
        } else {
            for (int d : shape(index)) dims.push_back(static_cast<std::size_t>(d));
        }
        if (dims.size() > XNN_MAX_TENSOR_DIMS) fail(tensor_label(index) + " has too many dimensions");
        const void* data = constant[index];
        if (!data) {
            auto [bytes, size] = raw_bytes(index);
            if (bytes) {
                if (t->type() != fb::TensorType::FLOAT32 || size != 4 * elements(index))
                    fail(tensor_label(index) + ": constant of an unsupported type");
                // Copied so that the file's bytes can go once the runtime exists.
                std::vector<float> copy(elements(index));
                std::memcpy(copy.data(), bytes, size);
                data = store(index, std::move(copy));
            }
        }
        std::uint32_t flags = 0;
        std::uint32_t external = XNN_INVALID_VALUE_ID;
        if (!data) {
            if (t->type() != fb::TensorType::FLOAT32)
                fail(tensor_label(index) + ": only float32 activations are supported");
            if (external_in[index]) flags |= XNN_VALUE_FLAG_EXTERNAL_INPUT;
            if (external_out[index]) flags |= XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
            // The tensor index itself serves as the external id. build_runtime reserves
            // `tensor_count` such ids when it creates the subgraph, so the index fits and cannot
            // collide with the ids XNNPACK assigns to internal values.
            if (flags) external = static_cast<std::uint32_t>(index);
        }
        std::uint32_t id = XNN_INVALID_VALUE_ID;
        const auto status = xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(),
                                                    dims.data(), data, external, flags, &id);
        if (status != xnn_status_success)
            fail("XNNPACK rejected " + tensor_label(index) + " (status " +
                 std::to_string(static_cast<int>(status)) + ")");
        value_id[index] = id;
        return id;
    }

    // An operator's activation input: must be a graph input or written by an earlier operator.
    std::uint32_t activation(int index, const std::string& op) {
        if (!produced[index] && !is_constant(index))
            fail(op + " reads " + tensor_label(index) + " before anything writes it");
        // value() must come first: it may be the call that copies the constant out of the file and
        // fills `constant[index]`. The pointer is then marked as read while running, because
        // XNNPACK keeps using an operand like this from its original place.
        const auto id = value(index);
        if (constant[index]) read_at_run_time.insert(constant[index]);
        return id;
    }

    // A weight or bias that the operator packs when the runtime is created.
    std::uint32_t weights(int index) {
        // Marks the values as packed after value() has made sure they exist. If another operator
        // reads the same array as an activation it is in both sets, and load keeps it.
        const auto id = value(index);
        if (constant[index]) packed.insert(constant[index]);
        return id;
    }

    // Marks the tensor as written. The operator's own inputs have to be resolved through
    // activation() before this, or an operator reading its own output would pass the check.
    std::uint32_t output_value(int index) {
        produced[index] = true;
        return value(index);
    }

    // For operators that XNNPACK will run: here an activation that is no clamp ends the load,
    // since there is no further path to try.
    std::pair<float, float> clamp_of(fb::ActivationFunctionType f, const std::string& op) const {
        if (const auto bounds = fused_clamp(f)) return *bounds;
        fail(op + ": fused activation " + std::to_string(static_cast<int>(f)) +
             " is not supported");
    }

    void check(xnn_status status, const std::string& op) const {
        if (status != xnn_status_success)
            fail("XNNPACK rejected " + op + " (status " + std::to_string(static_cast<int>(status)) +
                 ")");
    }

    // A float constant's values, copied out of the file when it was not folded.
    const float* float_constant(int index) {
        // Null means the tensor has no float32 constant of the right size. The host_ functions
        // treat that as a reason to leave the operator to XNNPACK, so it is not reported as an
        // error here.
        if (constant[index]) return constant[index];
        auto [bytes, size] = raw_bytes(index);
        if (!bytes || tensor(index)->type() != fb::TensorType::FLOAT32 ||
            size != 4 * elements(index))
            return nullptr;
        std::vector<float> copy(elements(index));
        std::memcpy(copy.data(), bytes, size);
        return store(index, std::move(copy));
    }

    // What load's first pass knows about the operators, to join some into one host operator.
    struct FirstPass {
        const fb::Model* model = nullptr;
        const flatbuffers::Vector<flatbuffers::Offset<fb::Operator>>* ops = nullptr;
        std::vector<int> readers, reader;   // per tensor: operator inputs reading it, the last one
        std::vector<bool> written;          // per tensor: a graph input or written so far
        std::vector<bool> output;           // per tensor: a graph output
        std::vector<bool> absorbed;         // per operator: part of an earlier host operator

        // The format has two code fields. Older files fill just the deprecated byte and leave the
        // other at 0; codes too large for the byte put a placeholder of 127 there. The larger one
        // is right in both cases: (54, 0) gives 54 and (127, 150) gives 150.
        int code(const fb::Operator* op) const {
            const auto* codes = model->operator_codes();
            if (!codes || op->opcode_index() >= codes->size()) return -1;
            const auto* oc = codes->Get(op->opcode_index());
            return std::max<int>(oc->deprecated_builtin_code(), oc->builtin_code());
        }
        // The index of the one operator reading t, when t is not a graph output and that
        // operator has `code` and comes later; else -1.
        int sole_reader(int t, int code_wanted, unsigned after) const {
            // `readers` counts inputs and not operators, so an ADD of a tensor with itself counts
            // two and does not qualify. A graph output is excluded because joining its reader
            // would mean the tensor is never written anywhere.
            if (readers[t] != 1 || output[t] || reader[t] <= static_cast<int>(after)) return -1;
            return code(ops->Get(static_cast<unsigned>(reader[t]))) == code_wanted ? reader[t] : -1;
        }
    };

    // Two per multiply-add of a convolution or fully connected operator.
    double count_flops(const fb::Operator* op, int code) const {
        if (code != kConv2D && code != kDepthwiseConv2D && code != kFullyConnected) return 0;
        if (op->inputs()->size() < 2 || op->inputs()->Get(1) < 0) return 0;
        const auto fs = shape(op->inputs()->Get(1));
        if (fs.empty()) return 0;
        const double out = static_cast<double>(elements(op->outputs()->Get(0)));
        // Each output value sums the filter's values of one output channel (depthwise: of one
        // channel, the last dimension).
        const double filter = static_cast<double>(elements(op->inputs()->Get(1)));
        // For a convolution filter of {32, 3, 3, 16} this is 4608 / 32 = 144 multiply-adds per
        // output value; for a depthwise filter of {1, 3, 3, 16} it is 144 / 16 = 9. The division
        // is done in double.
        const double per_output = code == kDepthwiseConv2D ? filter / fs.back() : filter / fs[0];
        return 2 * out * per_output;
    }

    // A PAD of height and width with zeros that the operator after it applies itself: its
    // input, and the padding on each side.
    struct Folded {
        int input = -1;
        int top = 0, bottom = 0, left = 0, right = 0;
        // The reader's input size and leading padding, from the padded input's to the PAD's.
        void apply(int& height, int& width, int& pad_top, int& pad_left) const {
            // Turns sizes seen after the PAD into sizes before it. With 1 on each side, a 50x50
            // padded input becomes 48x48 with pad_top and pad_left raised by 1. The bottom and
            // right amounts show up just in the smaller size, as the parameters have no field for
            // trailing padding; the output size is unchanged.
            height -= top + bottom, width -= left + right, pad_top += top, pad_left += left;
        }
    };
    // A convolution that has been accepted but not yet packed. join_epilogue may still extend its
    // parameters and move `output` on to the result of the ADD or PRELU it takes in.
    struct ConvLayer {
        ConvParams params;
        const float *filter = nullptr, *bias = nullptr, *slope = nullptr;
        int input = -1, output = -1;
    };
    // Expanded tensors smaller than this stay in the second-level cache between the layers.
    static constexpr double kFusedBlockMinBytes = 256 * 1024;

    // The operator's bias (input 2), `channels` float constants: null when it has none,
    // nothing when it is not such a constant.
    std::optional<const float*> bias_constant(const fb::Operator* op, int channels) {
        const auto& ins = *op->inputs();
        const int bias = ins.size() > 2 ? ins.Get(2) : -1;
        // This is a filled optional that holds a null pointer, meaning a valid operator without
        // bias. Callers have to tell it from the empty optional, which means the operator cannot
        // be taken.
        if (bias < 0) return nullptr;
        if (!is_constant(bias) || elements(bias) != static_cast<std::size_t>(channels))
            return std::nullopt;
        if (const float* values = float_constant(bias)) return values;
        return std::nullopt;
    }
    std::optional<ConvLayer> conv_layer(const fb::Operator* op, const Folded* pad);
    void join_epilogue(ConvLayer& layer, std::vector<int>& inputs, FirstPass& pass,
                       unsigned position);
    std::unique_ptr<PackedConv> pack(const ConvLayer& layer);
    std::optional<Folded> spatial_pad(const fb::Operator* op);
    std::optional<HostOp> host_conv(unsigned position, FirstPass& pass, const Folded* pad);
    std::optional<HostOp> host_padded(unsigned position, FirstPass& pass);
    std::optional<HostOp> host_block(unsigned position, FirstPass& pass);
    std::optional<HostOp> host_depthwise(const fb::Operator* op, int code, const Folded* pad);
    std::optional<HostOp> host_add_prelu(const fb::Operator* add, const fb::Operator* prelu);
    std::vector<int> reads(const Node& node) const;
    Interpreter::StepInfo describe(const HostOp& h) const;
    std::string describe(const std::vector<Node>& nodes) const;
    void plan_buffers(const std::vector<int>& producer, const std::vector<int>& last_read,
                      const std::vector<bool>& pinned);
    void build_runtime(Step& step, std::size_t index, const std::vector<int>& producer);
    void load(const std::filesystem::path& file_path, int num_threads, KernelIsa isa,
              const std::vector<std::string>& outputs_in_use);
    std::vector<bool> live_operators(const std::vector<std::string>& outputs_in_use);
    void define(const fb::Operator* op, int code, unsigned position);
};

// The operator as a host depthwise convolution, when our kernel handles it: one filter per
// channel, square 3x3 or 5x5 filter, equal strides of 1 or 2, no dilation, batch 1, constant
// float weights, and the output shape the padding mode gives. With `pad`, the PAD before it is
// applied as the operator's own padding.
std::optional<Interpreter::Impl::HostOp> Interpreter::Impl::host_depthwise(
    const fb::Operator* op, int code, const Folded* pad) {
    // Each early return below hands the operator back to the caller, which in the end leaves it to
    // XNNPACK; nothing here fails the load for a mere lack of support.
    if (code != kDepthwiseConv2D || kernel_isa == KernelIsa::none) return std::nullopt;
    const auto* o = op->builtin_options_as_DepthwiseConv2DOptions();
    const auto& ins = *op->inputs();
    if (!o || ins.size() < 2 || ins.Get(0) < 0 || ins.Get(1) < 0) return std::nullopt;
    const int in = ins.Get(0), filter = ins.Get(1), out = op->outputs()->Get(0);
    const auto is = shape(in), fs = shape(filter), os = shape(out);
    // fs[0] == 1 and fs[3] == is[3] together mean one filter per input channel. A depth multiplier
    // of 2, say 16 channels with a last filter dimension of 32, is declined and goes to XNNPACK.
    if (is.size() != 4 || fs.size() != 4 || os.size() != 4 || is[0] != 1 || os[0] != 1 ||
        fs[0] != 1 || fs[1] != fs[2] || fs[3] != is[3] || os[3] != is[3] || is[3] <= 0)
        return std::nullopt;
    const int k = fs[1], stride = o->stride_h();
    if (!depthwise_supported(k, stride) || o->stride_w() != stride ||
        o->dilation_h_factor() != 1 || o->dilation_w_factor() != 1)
        return std::nullopt;
    const auto bounds = fused_clamp(o->fused_activation_function());
    if (!bounds) return std::nullopt;
    const auto y = window_extent(is[1], k, stride, o->padding());
    const auto x = window_extent(is[2], k, stride, o->padding());
    // The kernel is told the computed size and writes that many rows and columns, so it has to
    // agree with the tensor's shape, from which the buffer's capacity is taken.
    if (!y || !x || os[1] != y->out || os[2] != x->out) return std::nullopt;
    HostOp d;
    d.kind = HostOp::depthwise;
    d.name = "DEPTHWISE_CONV_2D";
    auto& p = d.params;
    p.in_height = is[1], p.in_width = is[2], p.channels = is[3];
    p.kernel = k, p.stride = stride, p.out_min = bounds->first, p.out_max = bounds->second;
    p.out_height = y->out, p.out_width = x->out, p.pad_top = y->pad, p.pad_left = x->pad;
    d.inputs = {in};
    // Applied after the extents were worked out on the padded shape, so the output size stays
    // right while the input shrinks to what the PAD reads. The PAD's input then replaces its
    // output as the tensor to read.
    if (pad) pad->apply(p.in_height, p.in_width, p.pad_top, p.pad_left), d.inputs = {pad->input};
    // A constant input is refused because host operators fetch their inputs from `buffers`, and
    // plan_buffers gives a constant no buffer.
    if (!is_constant(filter) || is_constant(in)) return std::nullopt;
    d.filter = float_constant(filter);
    const auto bias = bias_constant(op, is[3]);
    if (!d.filter || !bias) return std::nullopt;
    d.bias = *bias;
    // PackedConv documents a null bias as zero, the depthwise interface does not, so a real array
    // of zeros is passed instead.
    if (!d.bias) {
        owned.emplace_back(static_cast<std::size_t>(is[3]), 0.0f);
        d.bias = owned.back().data();
    }
    // invoke or the fused block hands these pointers to the kernel at each run, so they are marked
    // to survive the release of packed constants at the end of load.
    read_at_run_time.insert(d.filter);
    read_at_run_time.insert(d.bias);
    d.output = out;
    return d;
}

// The convolution's parameters, weights and tensors when our kernel handles it: one group, no
// dilation, batch 1, constant float weights and the output shape the padding mode gives. With
// `pad`, the PAD before it is applied as the convolution's own padding.
std::optional<Interpreter::Impl::ConvLayer> Interpreter::Impl::conv_layer(const fb::Operator* op,
                                                                         const Folded* pad) {
    if (kernel_isa == KernelIsa::none) return std::nullopt;
    const auto* o = op->builtin_options_as_Conv2DOptions();
    const auto& ins = *op->inputs();
    if (!o || ins.size() < 2 || ins.Get(0) < 0 || ins.Get(1) < 0) return std::nullopt;
    const int in = ins.Get(0), filter = ins.Get(1);
    const auto is = shape(in), fs = shape(filter), os = shape(op->outputs()->Get(0));
    // fs[3] == is[3] rules out grouped convolutions, whose filters cover just part of the input
    // channels. The strides are checked here because window_extent divides by them below.
    if (is.size() != 4 || fs.size() != 4 || os.size() != 4 || is[0] != 1 || os[0] != 1 ||
        fs[3] != is[3] || fs[0] != os[3] || o->dilation_h_factor() != 1 ||
        o->dilation_w_factor() != 1 || o->stride_h() < 1 || o->stride_w() < 1)
        return std::nullopt;
    const auto bounds = fused_clamp(o->fused_activation_function());
    const auto y = window_extent(is[1], fs[1], o->stride_h(), o->padding());
    const auto x = window_extent(is[2], fs[2], o->stride_w(), o->padding());
    // Insisting on the same output size that the padding rule gives keeps the kernel's loops and
    // the tensor's buffer in agreement.
    if (!bounds || !y || !x || os[1] != y->out || os[2] != x->out) return std::nullopt;
    ConvLayer layer;
    ConvParams& p = layer.params;
    p.in_height = is[1], p.in_width = is[2], p.in_channels = is[3];
    p.out_height = os[1], p.out_width = os[2], p.out_channels = os[3];
    p.kernel_height = fs[1], p.kernel_width = fs[2];
    p.stride_height = o->stride_h(), p.stride_width = o->stride_w();
    p.pad_top = y->pad, p.pad_left = x->pad;
    p.out_min = bounds->first, p.out_max = bounds->second;
    layer.input = in;
    // The extents above were computed on the padded input and stay valid. Only the input side
    // changes here, and this has to precede conv_supported, which is to judge the parameters the
    // kernel will really get.
    if (pad) pad->apply(p.in_height, p.in_width, p.pad_top, p.pad_left), layer.input = pad->input;
    if (!conv_supported(p) || !is_constant(filter) || is_constant(in)) return std::nullopt;
    // From here on values are copied out of the file, so the cheap tests come first.
    layer.filter = float_constant(filter);
    const auto bias = bias_constant(op, os[3]);
    if (!layer.filter || !bias) return std::nullopt;
    layer.bias = *bias;
    layer.output = op->outputs()->Get(0);
    return layer;
}

// The ADD that alone reads the convolution's result joins it when its other term (of the same
// shape) is already written, and the PRELU with one constant slope per channel that alone reads
// the result after that; `position` is the convolution's.
void Interpreter::Impl::join_epilogue(ConvLayer& layer, std::vector<int>& inputs,
                                      FirstPass& pass, unsigned position) {
    // Alters `layer`, `inputs` and `pass` together: whatever is taken in becomes part of the
    // parameters, moves the layer's output forward and is marked absorbed so that load's loop
    // skips it. If nothing fits, all three are left as they were.
    ConvParams& p = layer.params;
    const auto os = shape(layer.output);
    if (const int r = pass.sole_reader(layer.output, kAdd, position); r >= 0) {
        const auto* add = pass.ops->Get(static_cast<unsigned>(r));
        const auto* ao = add->builtin_options_as_AddOptions();
        const auto sum = fused_clamp(ao ? ao->fused_activation_function()
                                        : fb::ActivationFunctionType::NONE);
        const auto& terms = *add->inputs();
        // The term that is not the convolution's result. Anything but two terms gives -1 and
        // leaves the ADD alone.
        const int other = terms.size() != 2 ? -1
                          : terms.Get(0) == layer.output ? terms.Get(1) : terms.Get(0);
        // The joined operator runs at the place of its first operator, not at the ADD's, so a
        // residual computed in between would not exist yet. `written` covers just the operators
        // load has reached so far, which is the test needed.
        if (sum && other >= 0 && other != layer.output && !is_constant(other) &&
            pass.written[other] && shape(other) == os && shape(add->outputs()->Get(0)) == os) {
            p.residual = true;
            p.sum_min = sum->first, p.sum_max = sum->second;
            inputs.push_back(other);
            // Moving the output on makes the PRELU search below look for the reader of the sum;
            // without a joined ADD it looks for the reader of the convolution itself.
            layer.output = add->outputs()->Get(0);
            pass.absorbed[r] = true;
        }
    }
    if (const int r = pass.sole_reader(layer.output, kPrelu, position); r >= 0) {
        const auto* prelu = pass.ops->Get(static_cast<unsigned>(r));
        const int s = prelu->inputs()->size() == 2 ? prelu->inputs()->Get(1) : -1;
        // The slope is fetched inside the condition: if it is not stored as float32,
        // float_constant gives null and the PRELU remains an operator of its own.
        if (s >= 0 && is_constant(s) && elements(s) == static_cast<std::size_t>(os[3]) &&
            (layer.slope = float_constant(s))) {
            p.prelu = true;
            layer.output = prelu->outputs()->Get(0);
            pass.absorbed[r] = true;
        }
    }
}

// Uses the layer's parameters and slope as they stand, so join_epilogue has to be done with the
// layer before this. Marking the values as packed lets load release them unless something else
// reads them while running.
std::unique_ptr<PackedConv> Interpreter::Impl::pack(const ConvLayer& layer) {
    // Packed into the kernel's own copy: the folded values can go after load.
    for (const float* v : {layer.filter, layer.bias, layer.slope})
        if (v) packed.insert(v);
    return std::make_unique<PackedConv>(layer.params, layer.filter, layer.bias, layer.slope,
                                        kernel_isa);
}

// The convolution at `position` (after the PAD `pad` describes, if any) as a host operator,
// with the ADD and PRELU that join it.
std::optional<Interpreter::Impl::HostOp> Interpreter::Impl::host_conv(unsigned position,
                                                                     FirstPass& pass,
                                                                     const Folded* pad) {
    auto layer = conv_layer(pass.ops->Get(position), pad);
    if (!layer) return std::nullopt;
    HostOp h;
    h.kind = HostOp::conv;
    h.name = "CONV_2D";
    h.inputs = {layer->input};
    // Must precede the next two lines: it can append the residual to the inputs, change the output
    // tensor and set the parameters that packing reads.
    join_epilogue(*layer, h.inputs, pass, position);
    h.output = layer->output;
    h.packed_conv = pack(*layer);
    return h;
}

// A PAD of height and width only, and the operator that alone reads it (a convolution or a
// depthwise convolution), as that operator with the padding as its own.
std::optional<Interpreter::Impl::HostOp> Interpreter::Impl::host_padded(unsigned position,
                                                                       FirstPass& pass) {
    const auto pad = spatial_pad(pass.ops->Get(position));
    if (!pad) return std::nullopt;
    const int out = pass.ops->Get(position)->outputs()->Get(0);
    std::optional<HostOp> h;
    // The two reader kinds exclude each other, since sole_reader demands exactly one reader with
    // the given code. `reader` ends up as the operator actually tried, which the absorbed mark
    // below relies on.
    int reader = pass.sole_reader(out, kDepthwiseConv2D, position);
    if (reader >= 0) {
        h = host_depthwise(pass.ops->Get(static_cast<unsigned>(reader)), kDepthwiseConv2D, &*pad);
    } else if ((reader = pass.sole_reader(out, kConv2D, position)) >= 0) {
        h = host_conv(static_cast<unsigned>(reader), pass, &*pad);
    }
    // Marked only on success. Otherwise the PAD is added as an XNNPACK node and its reader is
    // tried again without it when load's loop gets there.
    if (h) pass.absorbed[reader] = true;
    return h;
}

// A PAD of height and width with zeros, when its paddings are constant.
std::optional<Interpreter::Impl::Folded> Interpreter::Impl::spatial_pad(const fb::Operator* op) {
    if (kernel_isa == KernelIsa::none || op->inputs()->size() != 2) return std::nullopt;
    const int in = op->inputs()->Get(0), pads = op->inputs()->Get(1);
    // int_constant would fail the load for paddings that are not stored, so that is tested here to
    // keep the decision with the caller.
    if (in < 0 || pads < 0 || is_constant(in) || shape(in).size() != 4 || !raw_bytes(pads).first)
        return std::nullopt;
    const auto v = int_constant(pads);
    // Eight values are a before and after pair for each of batch, height, width and channels. {0,
    // 0, 1, 1, 1, 1, 0, 0} pads height and width by 1 on each side; anything nonzero in the first
    // or last pair touches batch or channels and is declined. The upper limit also keeps the
    // conversions to int exact.
    if (v.size() != 8 || v[0] || v[1] || v[6] || v[7] ||
        std::any_of(v.begin(), v.end(), [](std::int64_t x) { return x < 0 || x > 1024; }))
        return std::nullopt;
    Folded f;
    f.input = in;
    f.top = static_cast<int>(v[2]), f.bottom = static_cast<int>(v[3]);
    f.left = static_cast<int>(v[4]), f.right = static_cast<int>(v[5]);
    return f;
}

// Expansion (optional: a 1x1 convolution), PAD of height and width (optional), depthwise
// convolution and projection (a 1x1 convolution, with its ADD and PRELU), each alone reading
// the one before, starting at `position`: one fused host operator, when the expanded tensor is
// large enough to leave the cache between the layers and larger than their weights.
std::optional<Interpreter::Impl::HostOp> Interpreter::Impl::host_block(unsigned position,
                                                                      FirstPass& pass) {
    if (kernel_isa == KernelIsa::none) return std::nullopt;
    unsigned at = position;
    std::optional<ConvLayer> expand;
    std::optional<Folded> pad;
    // Steps to the one operator of the given code that alone reads the current one's output. On
    // failure `at` is left where it was, so alternatives can be tried one after the other, as with
    // kPad and kDepthwiseConv2D below.
    auto next = [&](int code) {
        const int r = pass.sole_reader(pass.ops->Get(at)->outputs()->Get(0), code, at);
        if (r >= 0) at = static_cast<unsigned>(r);
        return r >= 0;
    };
    if (pass.code(pass.ops->Get(at)) == kConv2D) {
        expand = conv_layer(pass.ops->Get(at), nullptr);
        if (!expand || !is_pointwise(expand->params) || !(next(kPad) || next(kDepthwiseConv2D)))
            return std::nullopt;
    }
    // Without a PAD this is the index of the depthwise convolution itself, and equals dw_at below;
    // the loop that marks absorbed operators copes with the repetition.
    const unsigned pad_at = at;
    if (pass.code(pass.ops->Get(at)) == kPad) {
        pad = spatial_pad(pass.ops->Get(at));
        if (!pad || !next(kDepthwiseConv2D)) return std::nullopt;
    }
    // load offers each remaining operator here, so this is where a chain that begins with
    // something other than a convolution, PAD or depthwise convolution is dropped.
    if (pass.code(pass.ops->Get(at)) != kDepthwiseConv2D) return std::nullopt;
    const unsigned dw_at = at;
    auto dw = host_depthwise(pass.ops->Get(dw_at), kDepthwiseConv2D, pad ? &*pad : nullptr);
    if (!dw || !next(kConv2D)) return std::nullopt;
    const unsigned project_at = at;
    auto project = conv_layer(pass.ops->Get(project_at), nullptr);
    if (!project || !is_pointwise(project->params)) return std::nullopt;
    const DepthwiseParams& d = dw->params;
    // Sizes in bytes, four per float. 112x112x96 expanded is 4816896 bytes, against 4 * 96 * (24 +
    // 16) = 15360 of weights for 16 channels in and 24 out, so it is fused. 28x28x64 is 200704
    // bytes, below the 262144 limit, and its layers stay separate. The input size is the one
    // before any PAD, as host_depthwise already removed it.
    const double expanded = 4.0 * d.in_height * d.in_width * d.channels;
    const double weights =
        4.0 * d.channels * (project->params.out_channels + (expand ? expand->params.in_channels : 0));
    // The last point at which the chain can be declined. It has to lie before join_epilogue and
    // pack, since those mark operators as absorbed, and an abandoned block would leave them out of
    // the graph.
    if (expanded < kFusedBlockMinBytes || expanded < 2 * weights) return std::nullopt;

    HostOp h;
    h.kind = HostOp::block;
    h.name = "DEPTHWISE_CONV_2D";
    h.inputs = {expand ? expand->input : dw->inputs[0]};
    // Just the projection can take an ADD and PRELU with it: the expansion's result is read by the
    // depthwise layer and never leaves the block.
    join_epilogue(*project, h.inputs, pass, project_at);
    h.output = project->output;
    // The 1x1 layers are handed over packed, while the depthwise filter and bias are passed as
    // pointers into `owned`; host_depthwise has already marked those to be kept.
    h.fused = std::make_unique<FusedBlock>(expand ? pack(*expand) : nullptr, d, dw->filter,
                                           dw->bias, pack(*project), kernel_isa, threads);
    // `position` is the operator load is handling now and needs no mark; the later ones do, or
    // they would run a second time on their own.
    for (unsigned absorbed : {pad_at, dw_at, project_at})
        if (absorbed != position) pass.absorbed[absorbed] = true;
    return h;
}

// ADD (no fused activation, no broadcasting) and the PRELU that alone reads its sum, with one
// constant slope per channel, as one host pass.
std::optional<Interpreter::Impl::HostOp> Interpreter::Impl::host_add_prelu(
    const fb::Operator* add, const fb::Operator* prelu) {
    // Missing options count as no activation. Returning nothing makes load add the ADD and the
    // PRELU as two ordinary nodes.
    const auto* o = add->builtin_options_as_AddOptions();
    if (kernel_isa == KernelIsa::none ||
        (o && o->fused_activation_function() != fb::ActivationFunctionType::NONE))
        return std::nullopt;
    if (add->inputs()->size() != 2 || prelu->inputs()->size() != 2) return std::nullopt;
    const int a = add->inputs()->Get(0), b = add->inputs()->Get(1);
    const int sum = add->outputs()->Get(0), slope = prelu->inputs()->Get(1);
    const int out = prelu->outputs()->Get(0);
    if (a < 0 || b < 0 || slope < 0 || prelu->inputs()->Get(0) != sum) return std::nullopt;
    // Equal shapes throughout mean that the pass can treat the tensors as flat runs of pixels. A
    // last dimension of 0 is refused, as it is the divisor below.
    const auto s = shape(sum);
    if (s.empty() || s.back() <= 0 || shape(a) != s || shape(b) != s || shape(out) != s ||
        is_constant(a) || is_constant(b) || !is_constant(slope) ||
        elements(slope) != static_cast<std::size_t>(s.back()))
        return std::nullopt;
    HostOp h;
    h.kind = HostOp::add_prelu;
    h.name = "ADD";
    h.slope = float_constant(slope);
    if (!h.slope) return std::nullopt;
    // The slopes are not packed but read in place at each run, so they must outlive load.
    read_at_run_time.insert(h.slope);
    h.inputs = {a, b};
    h.output = out;
    h.channels = static_cast<std::size_t>(s.back());
    // A pixel is one step of all dimensions but the last: {1, 64, 64, 32} gives 131072 / 32 = 4096
    // pixels of 32 channels.
    h.pixels = elements(sum) / h.channels;
    return h;
}

namespace {

// Reads like "3x3/2 128x128x3->24 +prelu": kernel, stride along the height, input size and
// channels, output channels, then whatever was joined.
std::string conv_label(const ConvParams& p) {
    return std::to_string(p.kernel_height) + "x" + std::to_string(p.kernel_width) + "/" +
           std::to_string(p.stride_height) + " " + std::to_string(p.in_height) + "x" +
           std::to_string(p.in_width) + "x" + std::to_string(p.in_channels) + "->" +
           std::to_string(p.out_channels) + (p.residual ? " +add" : "") + (p.prelu ? " +prelu" : "");
}

// Two operations per multiply-add, the same measure as count_flops. Starting with 2.0 makes the
// whole product a double, where ints could overflow on large layers.
double conv_flops(const ConvParams& p) {
    return 2.0 * p.out_height * p.out_width * p.out_channels * p.kernel_height * p.kernel_width *
           p.in_channels;
}

std::string depthwise_label(const DepthwiseParams& p) {
    return std::to_string(p.kernel) + "x" + std::to_string(p.kernel) + "/" +
           std::to_string(p.stride) + " " + std::to_string(p.in_height) + "x" +
           std::to_string(p.in_width) + "x" + std::to_string(p.channels);
}

double depthwise_flops(const DepthwiseParams& p) {
    return 2.0 * p.out_height * p.out_width * p.channels * p.kernel * p.kernel;
}

}  // namespace

// Label and flops for one host step. Joined ADD and PRELU work shows in the label but adds nothing
// to the flops, in line with count_flops, which counts convolutions and fully connected operators
// only.
Interpreter::StepInfo Interpreter::Impl::describe(const HostOp& h) const {
    switch (h.kind) {
        case HostOp::conv:
            return {"conv " + conv_label(h.packed_conv->params()), conv_flops(h.packed_conv->params())};
        case HostOp::block: {
            const FusedBlock& b = *h.fused;
            // A block is charged for each convolution in it, so a model's total does not depend on
            // whether its layers were fused.
            double flops = depthwise_flops(b.depthwise()) + conv_flops(b.project().params());
            std::string label = "block ";
            if (b.expand()) {
                flops += conv_flops(b.expand()->params());
                label += "expand " + conv_label(b.expand()->params()) + ", ";
            }
            return {label + "depthwise " + depthwise_label(b.depthwise()) + ", project " +
                        conv_label(b.project().params()),
                    flops};
        }
        case HostOp::depthwise:
            return {"depthwise " + depthwise_label(h.params), depthwise_flops(h.params)};
        case HostOp::add_prelu:
            return {"add+prelu " + std::to_string(h.pixels) + "x" + std::to_string(h.channels), 0};
    }
    return {};
}

// "XNNPACK:" and the operators in order, a run of one kind counted ("ADD x3").
std::string Interpreter::Impl::describe(const std::vector<Node>& nodes) const {
    std::string label = "XNNPACK:";
    for (std::size_t i = 0; i < nodes.size();) {
        std::size_t j = i;
        while (j < nodes.size() && nodes[j].code == nodes[i].code) ++j;
        // The shape shown is that of the first operator in the run, as in "XNNPACK: ADD x3
        // (1x64x64x32), RESHAPE (1x131072)".
        const int out = nodes[i].op->outputs()->Get(0);
        std::string shape_text;
        for (int d : shape(out)) shape_text += (shape_text.empty() ? "" : "x") + std::to_string(d);
        label += " " + op_name(nodes[i].code) + (j - i > 1 ? " x" + std::to_string(j - i) : "") +
                 " (" + shape_text + ")" + (j < nodes.size() ? "," : "");
        i = j;
    }
    return label;
}

// The activations an operator reads (inputs that are not constants).
std::vector<int> Interpreter::Impl::reads(const Node& node) const {
    std::vector<int> r;
    // A negative index is an optional input that was left out and has no tensor behind it.
    for (int t : *node.op->inputs())
        if (t >= 0 && !is_constant(t)) r.push_back(t);
    return r;
}

// Buffers for the boundary tensors. Pinned ones (graph inputs and outputs, the host
// concatenation's inputs) get their own; the others share, a buffer being free again after the
// last step that reads its tensor.
void Interpreter::Impl::plan_buffers(const std::vector<int>& producer,
                                     const std::vector<int>& last_read,
                                     const std::vector<bool>& pinned) {
    // XNNPACK's kernels may read up to XNN_EXTRA_BYTES beyond the end of an input, so each buffer
    // gets that much room on top of its tensor.
    const std::size_t slack = XNN_EXTRA_BYTES / sizeof(float);
    std::vector<std::size_t> capacity;
    std::vector<long> busy_until;   // last step that still needs the buffer
    // Gives tensor t a buffer and reserves it up to and including step `until`. With `shared`
    // false the search is skipped and a new buffer is made.
    auto take = [&](int t, long until, bool shared) {
        const std::size_t need = elements(t) + slack;
        // The smallest free buffer that fits, else the largest free one (grown).
        std::size_t best = capacity.size();
        for (std::size_t b = 0; shared && b < capacity.size(); ++b) {
            // A buffer last read by the very step that writes t still counts as busy. A step's
            // output therefore never lands on one of its own inputs, which the kernels would
            // overwrite while reading.
            if (busy_until[b] >= producer[t]) continue;
            if (best == capacity.size()) {
                best = b;
                continue;
            }
            const bool fits = capacity[b] >= need, best_fits = capacity[best] >= need;
            // With free buffers of 80, 120 and 200 elements, a need of 100 picks 120, the smallest
            // that fits. A need of 300 fits none, so the largest, 200, is taken and grown to 300,
            // which costs the least extra memory.
            if (fits != best_fits ? fits
                                  : (fits ? capacity[b] < capacity[best] : capacity[b] > capacity[best]))
                best = b;
        }
        if (best == capacity.size()) {
            capacity.push_back(0);
            busy_until.push_back(0);
        }
        capacity[best] = std::max(capacity[best], need);
        busy_until[best] = until;
        buffer_of[t] = static_cast<int>(best);
    };
    // Pinned buffers are busy past any step number, so they are not reused after their tensor's
    // last read either. That keeps inputs intact between runs and outputs readable after one.
    constexpr long kForever = std::numeric_limits<long>::max();
    for (int t : input_tensors)
        if (buffer_of[t] < 0) take(t, kForever, false);
    // Steps are visited in execution order, because a single `busy_until` per buffer describes its
    // future only if tensors are placed in the order they are written. A tensor nobody reads has
    // last_read -1; the maximum with s still reserves its buffer for the step that writes it.
    for (std::size_t s = 0; s < steps.size(); ++s)
        for (std::size_t t = 0; t < tensor_count; ++t)
            if (boundary[t] && producer[t] == static_cast<int>(s) && buffer_of[t] < 0)
                take(static_cast<int>(t),
                     pinned[t] ? kForever : std::max<long>(last_read[t], static_cast<long>(s)),
                     !pinned[t]);
    // Concatenation outputs are not boundary tensors and were passed over above, yet invoke needs
    // somewhere to copy to.
    for (const auto& c : concats)
        if (buffer_of[c.output] < 0) take(c.output, kForever, false);
    // Allocation waits until here because capacities may grow until the last tensor is placed.
    buffers.resize(capacity.size());
    for (std::size_t b = 0; b < capacity.size(); ++b) buffers[b].assign(capacity[b], 0.0f);
}

// Defines one run of operators as an XNNPACK subgraph and binds its boundary tensors to our
// buffers.
void Interpreter::Impl::build_runtime(Step& step, std::size_t index,
                                      const std::vector<int>& producer) {
    // Value ids and external flags belong to one subgraph; left over from the previous one they
    // would name values that do not exist in this one.
    std::fill(value_id.begin(), value_id.end(), XNN_INVALID_VALUE_ID);
    std::fill(external_in.begin(), external_in.end(), false);
    std::fill(external_out.begin(), external_out.end(), false);
    for (const auto& node : step.nodes) {
        // A boundary tensor that this same step writes is not an input from outside, even if an
        // operator further down the run reads it.
        for (int t : reads(node))
            if (boundary[t] && producer[t] != static_cast<int>(index)) external_in[t] = true;
        const int out = node.op->outputs()->Get(0);
        if (boundary[out]) external_out[out] = true;
    }
    // The first argument reserves one external id per model tensor, which lets value() use the
    // tensor index as the id.
    check(xnn_create_subgraph(static_cast<std::uint32_t>(tensor_count), 0, &subgraph),
          "the subgraph");
    // The nodes are in execution order, so by the time an operator is defined, `produced` tells
    // whether its inputs have been written.
    for (const auto& node : step.nodes) define(node.op, node.code, node.position);
    // The same pool serves the host kernels between the runtimes. The flag has XNNPACK's workers
    // give up the processor after the runtime's last operator instead of spinning; without a pool
    // it has no use.
    check(xnn_create_runtime_v2(subgraph, pool, threads > 1 ? XNN_FLAG_YIELD_WORKERS : 0,
                                &step.runtime),
          "the graph");
    // The runtime no longer needs its definition. Clearing the pointer tells ~Impl there is
    // nothing left to delete.
    xnn_delete_subgraph(subgraph);
    subgraph = nullptr;
    std::vector<xnn_external_value> externals;
    // The second test skips tensors flagged by the graph that no definition asked for, as there is
    // no value to bind.
    for (std::size_t t = 0; t < tensor_count; ++t)
        if ((external_in[t] || external_out[t]) && value_id[t] != XNN_INVALID_VALUE_ID)
            externals.push_back({value_id[t], buffers[buffer_of[t]].data()});
    check(xnn_setup_runtime(step.runtime, externals.size(), externals.data()),
          "the graph's buffers");
}

// Per operator: whether it feeds an output in use (all of them when none are named); sets
// output_used.
std::vector<bool> Interpreter::Impl::live_operators(const std::vector<std::string>& outputs_in_use) {
    const auto* ops = graph->operators();
    // With no names given each operator is live from the start and each output is marked as used,
    // so the search below is not needed.
    std::vector<bool> live(ops ? ops->size() : 0, outputs_in_use.empty());
    output_used.assign(output_tensors.size(), outputs_in_use.empty());
    if (outputs_in_use.empty()) return live;
    // A misspelt name fails the load here; otherwise it would quietly select nothing.
    for (const auto& name : outputs_in_use)
        if (std::none_of(output_infos.begin(), output_infos.end(),
                         [&](const TensorInfo& o) { return o.name == name; }))
            fail("it has no output named \"" + name + "\"");
    std::vector<bool> needed(tensor_count, false);
    for (std::size_t o = 0; o < output_tensors.size(); ++o) {
        output_used[o] = std::find(outputs_in_use.begin(), outputs_in_use.end(),
                                   output_infos[o].name) != outputs_in_use.end();
        if (output_used[o]) needed[output_tensors[o]] = true;
    }
    // Going backwards meets an operator's readers before the operator itself, so one pass is
    // enough: an operator is live if something needed comes out of it, and then its inputs are
    // needed too. This runs before load has checked the operators, hence the tests for missing
    // vectors and indices out of range.
    for (unsigned i = live.size(); i-- > 0;) {
        const auto* op = ops->Get(i);
        if (!op->outputs() || !op->inputs()) continue;
        for (int t : *op->outputs())
            if (t >= 0 && static_cast<std::size_t>(t) < tensor_count && needed[t]) live[i] = true;
        if (live[i])
            for (int t : *op->inputs())
                if (t >= 0 && static_cast<std::size_t>(t) < tensor_count) needed[t] = true;
    }
    return live;
}

void Interpreter::Impl::load(const std::filesystem::path& file_path, int num_threads,
                             KernelIsa isa, const std::vector<std::string>& outputs_in_use) {
    // The requested instruction set is capped at what the machine has, which the kernels require.
    // KernelIsa::none makes each host_ function decline, so everything except the concatenations
    // then runs in XNNPACK.
    kernel_isa = std::min(isa, best_kernel_isa());
    // Zero or a negative count means the default. Whatever was asked for, there are no more
    // threads than processors this process may use.
    threads = std::min(num_threads > 0 ? num_threads : default_num_threads(), usable_cpus());
    path = file_path.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_path, ec))
        throw FileNotFoundError("Model file not found: " + path);
    {
        std::ifstream in(file_path, std::ios::binary);
        if (!in) throw FileNotFoundError("Model file not found: " + path);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The identifier sits in bytes 4 to 7, so a shorter file must be rejected before looking at
    // it.
    if (file.size() < 8 || !flatbuffers::BufferHasIdentifier(file.data(), fb::ModelIdentifier()))
        fail("not a TFLite model (file identifier \"TFL3\" missing)");
    // Generated accessors follow offsets from the file without checking them, so nothing may be
    // read through them before this succeeds. The two numbers limit nesting depth and table count,
    // which bounds the time spent on a malformed file.
    flatbuffers::Verifier verifier(file.data(), file.size(), 64, 10'000'000);
    if (!fb::VerifyModelBuffer(verifier)) fail("the file is corrupt (structure check failed)");
    model = fb::GetModel(file.data());
    if (model->version() != 3)
        fail("schema version " + std::to_string(model->version()) + " is not supported");
    if (!model->subgraphs() || model->subgraphs()->size() != 1)
        fail("exactly one subgraph is supported");
    graph = model->subgraphs()->Get(0);
    if (!graph->tensors() || !graph->inputs() || !graph->outputs())
        fail("the subgraph has no tensors, inputs or outputs");
    tensor_count = graph->tensors()->size();
    constant.assign(tensor_count, nullptr);
    declared_dims.assign(tensor_count, std::nullopt);
    value_id.assign(tensor_count, XNN_INVALID_VALUE_ID);
    produced.assign(tensor_count, false);
    buffer_of.assign(tensor_count, -1);
    boundary.assign(tensor_count, false);
    external_in.assign(tensor_count, false);
    external_out.assign(tensor_count, false);

    // Goes through tensor() first, so the index is checked before it is used in the per-tensor
    // vectors. Graph inputs count as written from the start.
    for (int t : *graph->inputs()) {
        if (tensor(t)->type() != fb::TensorType::FLOAT32)
            fail("input " + tensor_label(t) + " is not float32");
        input_tensors.push_back(t);
        produced[t] = true;
        input_infos.push_back({tensor(t)->name() ? tensor(t)->name()->str() : "", shape(t)});
    }
    for (int t : *graph->outputs()) {
        if (tensor(t)->type() != fb::TensorType::FLOAT32)
            fail("output " + tensor_label(t) + " is not float32");
        output_tensors.push_back(t);
        output_infos.push_back({tensor(t)->name() ? tensor(t)->name()->str() : "", shape(t)});
    }

    // First pass: operator codes, folding, and which tensors leave the XNNPACK graph.
    const auto* codes = model->operator_codes();
    const auto* ops = graph->operators();
    FirstPass pass;
    pass.model = model;
    pass.ops = ops;
    pass.readers.assign(tensor_count, 0);
    pass.reader.assign(tensor_count, -1);
    pass.written.assign(tensor_count, false);
    pass.output.assign(tensor_count, false);
    pass.absorbed.assign(ops ? ops->size() : 0, false);
    std::vector<double> op_flops(ops ? ops->size() : 0, 0.0);   // per operator
    // Operators that feed no output in use are left out: they neither run nor read.
    const std::vector<bool> live = live_operators(outputs_in_use);
    // Reads by operators that are left out are not counted, so a tensor whose other reader is
    // unused can still be joined with the one that remains.
    if (ops)
        for (unsigned i = 0; i < ops->size(); ++i)
            if (const auto* ins = ops->Get(i)->inputs(); ins && live[i])
                for (int t : *ins)
                    if (t >= 0 && static_cast<std::size_t>(t) < tensor_count)
                        ++pass.readers[t], pass.reader[t] = static_cast<int>(i);
    for (int t : input_tensors) pass.written[t] = true;
    for (std::size_t o = 0; o < output_tensors.size(); ++o)
        if (output_used[o]) pass.output[output_tensors[o]] = true;
    auto add_node = [&](const Node& node) {
        // Consecutive XNNPACK operators gather in one step; a host operator in between closes it,
        // and the next node opens a new runtime.
        if (steps.empty() || steps.back().host >= 0) steps.emplace_back();
        steps.back().nodes.push_back(node);
        steps.back().info.flops += op_flops[node.position];
    };
    auto add_host = [&](HostOp h) {
        Step step;
        step.host = static_cast<int>(host_ops.size());
        // Before the move: describe reads the packed convolution or block, which the next line
        // takes away from `h`.
        step.info = describe(h);
        host_ops.push_back(std::move(h));
        steps.push_back(std::move(step));
    };
    // ADDs held back until their PRELU, keyed by the sum tensor.
    std::vector<std::optional<Node>> held(tensor_count);
    if (ops) {
        // Every operator is checked and the constants are folded first: joining operators into
        // one host operator needs the weights of those further on.
        for (unsigned i = 0; i < ops->size(); ++i) {
            const auto* op = ops->Get(i);
            if (!codes || op->opcode_index() >= codes->size())
                fail("operator " + std::to_string(i) + " has an invalid operator code");
            const auto* oc = codes->Get(op->opcode_index());
            const int code = pass.code(op);
            const std::string name = op_name(code) + " (operator " + std::to_string(i) + ")";
            if (code == 32)
                fail("unsupported operator: custom operator \"" +
                     (oc->custom_code() ? oc->custom_code()->str() : std::string()) + "\"");
            if (!op->inputs() || !op->outputs() || op->inputs()->size() == 0 ||
                op->outputs()->size() == 0)
                fail(name + " has no inputs or outputs");
            // Called for the range check alone. Inputs may be -1 when omitted, outputs may not.
            // After this loop the rest of load can use operator indices and first inputs and
            // outputs without testing them again.
            for (int t : *op->inputs())
                if (t >= 0) tensor(t);
            for (int t : *op->outputs()) tensor(t);
            // An operator that feeds no used output is checked for structure but not folded, and
            // the loop below leaves it out, so its kind need not be supported.
            if (!live[i]) continue;
            op_flops[i] = count_flops(op, code);
            // Folding in operator order lets a DEQUANTIZE behind a DENSIFY find its input already
            // folded and share it.
            if (code == kDequantize) fold_dequantize(op->inputs()->Get(0), op->outputs()->Get(0));
            if (code == kDensify) fold_densify(op->inputs()->Get(0), op->outputs()->Get(0));
        }
        for (unsigned i = 0; i < ops->size(); ++i) {
            const auto* op = ops->Get(i);
            const int code = pass.code(op);
            const std::string name = op_name(code) + " (operator " + std::to_string(i) + ")";
            const int in0 = op->inputs()->Get(0), out0 = op->outputs()->Get(0);
            // Set ahead of the skip below, so that the results of absorbed operators also count as
            // written once the loop has passed them. join_epilogue relies on this when it looks
            // for a residual.
            for (int t : *op->outputs()) pass.written[t] = true;
            if (!live[i] || pass.absorbed[i] || code == kDequantize || code == kDensify) {
                continue;
            } else if (code == kConcatenation) {
                // This XNNPACK has no concatenation node: only a final concatenation producing a
                // model output is supported, done on the host after the graph ran.
                if (std::find(output_tensors.begin(), output_tensors.end(), out0) ==
                    output_tensors.end())
                    fail(name + " is supported only when it produces a model output");
                const auto* o = op->builtin_options_as_ConcatenationOptions();
                if (o && o->fused_activation_function() != fb::ActivationFunctionType::NONE)
                    fail(name + " with a fused activation is not supported");
                HostConcat c;
                c.output = out0;
                const auto out_shape = shape(out0);
                int axis = o ? o->axis() : 0;
                // A negative axis counts from the end: -1 on a rank 3 tensor is axis 2.
                if (axis < 0) axis += static_cast<int>(out_shape.size());
                if (axis < 0 || axis >= static_cast<int>(out_shape.size()))
                    fail(name + " has an invalid axis");
                c.axis = axis;
                int total = 0;
                for (int t : *op->inputs()) {
                    const auto s = shape(t);
                    if (s.size() != out_shape.size()) fail(name + ": input ranks differ");
                    for (std::size_t d = 0; d < s.size(); ++d)
                        if (static_cast<int>(d) != axis && s[d] != out_shape[d])
                            fail(name + ": input shapes do not match the output");
                    total += s[axis];
                    c.inputs.push_back(t);
                }
                if (total != out_shape[axis]) fail(name + ": input sizes do not add up");
                // For an output of {1, 4, 8} joined on axis 2, outer is 1 * 4 = 4, and inputs of
                // {1, 4, 3} and {1, 4, 5} have 12 / 4 = 3 and 20 / 4 = 5 elements per round.
                for (int d = 0; d < axis; ++d) c.outer *= static_cast<std::size_t>(out_shape[d]);
                // `outer` is 0 when a dimension before the axis is 0; there is nothing to copy
                // then, and the test avoids the division.
                for (int t : c.inputs)
                    c.chunks.push_back(c.outer ? elements(t) / c.outer : 0);
                concats.push_back(std::move(c));
            } else if (auto b = host_block(i, pass)) {
                // The largest pattern is tried first. The branches after this one would take the
                // PAD or convolution at its head as a step of its own and break the chain.
                add_host(std::move(*b));
            } else if (auto h = code == kPad ? host_padded(i, pass) : std::nullopt) {
                add_host(std::move(*h));
            } else if (auto c = code == kConv2D ? host_conv(i, pass, nullptr) : std::nullopt) {
                add_host(std::move(*c));
            } else if (auto d = host_depthwise(op, code, nullptr)) {
                add_host(std::move(*d));
            } else if (code == kAdd && pass.sole_reader(out0, kPrelu, i) >= 0) {
                // Its slope may be folded only later: decided at the PRELU.
                held[out0] = Node{op, code, i};
            } else if (code == kPrelu && held[in0]) {
                // Moving the ADD down to the PRELU's place cannot disturb other operators, since
                // the PRELU alone reads the sum. Its inputs remain allocated, because buffer
                // lifetimes are worked out from the finished steps.
                const Node add = *held[in0];
                held[in0].reset();
                if (auto h = host_add_prelu(add.op, op)) {
                    add_host(std::move(*h));
                } else {
                    add_node(add);
                    add_node({op, code, i});
                }
            } else {
                add_node({op, code, i});
            }
        }
    }

    for (auto& step : steps) {
        // XNNPACK steps get their label here, when their run of nodes is complete; host steps had
        // theirs from add_host.
        if (step.host < 0) step.info.label = describe(step.nodes);
        flops += step.info.flops;
    }

    // Which step writes each tensor (-1: a graph input) and the last step that reads it.
    std::vector<int> producer(tensor_count, -2), last_read(tensor_count, -1);
    std::vector<bool> pinned(tensor_count, false);
    for (int t : input_tensors) producer[t] = -1, boundary[t] = pinned[t] = true;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const int here = static_cast<int>(s);
        auto read = [&](int t) {
            last_read[t] = here;
            // A tensor written by another step has to pass through one of our buffers. What is
            // written and read inside a single runtime stays in XNNPACK's own memory.
            if (producer[t] != here) boundary[t] = true;
        };
        if (steps[s].host >= 0) {
            const auto& h = host_ops[steps[s].host];
            for (int t : h.inputs) read(t);
            producer[h.output] = here;
            boundary[h.output] = true;
            continue;
        }
        for (const auto& node : steps[s].nodes) {
            for (int t : reads(node)) read(t);
            producer[node.op->outputs()->Get(0)] = here;
        }
    }
    // Before the concatenations below, which take their outputs out of the boundary set again.
    // Outputs that nobody uses are not added and so stay internal or are not computed.
    for (std::size_t o = 0; o < output_tensors.size(); ++o)
        if (output_used[o]) boundary[output_tensors[o]] = pinned[output_tensors[o]] = true;
    for (const auto& c : concats) {
        boundary[c.output] = false;   // written by the host after the last step
        // Pinned although their last reader may be long past in step order: invoke copies from
        // them after the last step, when a shared buffer could hold something else.
        for (int t : c.inputs) boundary[t] = pinned[t] = true;
    }

    // With one thread the pool stays null, which both XNNPACK and the kernels take as running on
    // the calling thread.
    if (threads > 1) pool = pthreadpool_create(static_cast<std::size_t>(threads));
    // Has to come before the runtimes are built, since build_runtime binds the addresses of these
    // buffers.
    plan_buffers(producer, last_read, pinned);
    ensure_xnnpack();
    // Goes through the steps in order so that `produced` grows as the execution would, and a step
    // reading something written later is found here and not at run time.
    for (std::size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].host < 0) {
            build_runtime(steps[s], s, producer);
            continue;
        }
        const auto& h = host_ops[steps[s].host];
        for (int t : h.inputs)
            if (!produced[t]) fail(h.name + " reads " + tensor_label(t) + " before anything writes it");
        produced[h.output] = true;
    }
    for (const auto& c : concats)
        for (int t : c.inputs)
            if (!produced[t]) fail("CONCATENATION reads " + tensor_label(t) + " that nothing writes");
    for (std::size_t o = 0; o < output_tensors.size(); ++o) {
        const int t = output_tensors[o];
        // A concatenation's output is not in `produced`, as no step writes it; its inputs were
        // checked just above.
        const bool by_host = std::any_of(concats.begin(), concats.end(),
                                         [&](const HostConcat& c) { return c.output == t; });
        if (output_used[o] && !by_host && !produced[t])
            fail("output " + tensor_label(t) + " is never written");
    }

    // Releases the weights that exist a second time in packed form. Swapping with an empty vector
    // gives the memory back, where clear() would keep the capacity. Arrays still read while
    // running, such as depthwise filters, stay.
    for (auto& v : owned)
        if (packed.count(v.data()) && !read_at_run_time.count(v.data())) std::vector<float>().swap(v);
    // Everything needed later has been copied or packed by now, so the file's bytes can go. The
    // pointers into them are cleared along with the tables that only loading uses.
    std::vector<std::uint8_t>().swap(file);
    model = nullptr;
    graph = nullptr;
    constant.clear();
    packed.clear();
    read_at_run_time.clear();
}

// Adds one operator to the current subgraph. The cases share an order: check shapes and options,
// resolve inputs through activation() and weights(), then mark the output through output_value()
// in the defining call. What the host kernels decline ends up here, so options they do not cover,
// such as dilation or groups, are passed on to XNNPACK.
void Interpreter::Impl::define(const fb::Operator* op, int code, unsigned position) {
    const std::string name = op_name(code) + " (operator " + std::to_string(position) + ")";
    const auto& ins = *op->inputs();
    const auto& outs = *op->outputs();
    auto input_at = [&](unsigned i) {
        if (i >= ins.size() || ins.Get(i) < 0) fail(name + " lacks input " + std::to_string(i));
        return ins.Get(i);
    };
    const int in = input_at(0);
    const int out = outs.Get(0);
    const auto in_shape = shape(in);
    const auto out_shape = shape(out);
    auto need_rank = [&](const std::vector<int>& s, std::size_t rank) {
        if (s.size() != rank) fail(name + " expects " + std::to_string(rank) + "-D tensors");
    };
    auto need_constant = [&](int t) {
        if (!is_constant(t)) fail(name + ": " + tensor_label(t) + " must be a constant");
    };
    auto bias_or_zero = [&](unsigned i, int channels) -> std::uint32_t {
        if (i < ins.size() && ins.Get(i) >= 0) {
            need_constant(ins.Get(i));
            return weights(ins.Get(i));
        }
        // A missing bias becomes an array of zeros in `owned`, defined directly because no model
        // tensor stands behind it. It is marked as packed, so it is released once the runtime has
        // its own copy.
        owned.emplace_back(static_cast<std::size_t>(channels), 0.0f);
        packed.insert(owned.back().data());
        const std::size_t dims[1] = {static_cast<std::size_t>(channels)};
        std::uint32_t id = XNN_INVALID_VALUE_ID;
        check(xnn_define_tensor_value(subgraph, xnn_datatype_fp32, 1, dims, owned.back().data(),
                                      XNN_INVALID_VALUE_ID, 0, &id),
              name + " bias");
        return id;
    };
    // A convolution window's padding (top, right, bottom, left) as sizes: XNNPACK's own SAME
    // padding of a convolution turns a total below zero into a huge one.
    auto window_padding = [&](fb::Padding padding, int kh, int kw, int sh, int sw, int dh, int dw) {
        need_rank(in_shape, 4);
        // Tested ahead of window_extent, which divides by the stride.
        if (kh < 1 || kw < 1 || sh < 1 || sw < 1 || dh < 1 || dw < 1)
            fail(name + ": window, strides and dilations must be at least 1");
        // A dilated window spans (k - 1) * d + 1 inputs: a kernel of 3 with dilation 2 covers 5.
        const auto y = window_extent(in_shape[1], (kh - 1) * dh + 1, sh, padding);
        const auto x = window_extent(in_shape[2], (kw - 1) * dw + 1, sw, padding);
        if (!y || !x) fail(name + ": the input is smaller than the window");
        return std::array<std::uint32_t, 4>{static_cast<std::uint32_t>(y->pad), static_cast<std::uint32_t>(x->pad_after),
                                            static_cast<std::uint32_t>(y->pad_after), static_cast<std::uint32_t>(x->pad)};
    };

    // A convolution's constant filter and its shape; input, filter and output are all 4-D.
    auto conv_filter = [&] {
        const int filter = input_at(1);
        need_constant(filter);
        auto fs = shape(filter);
        need_rank(fs, 4);
        need_rank(in_shape, 4);
        need_rank(out_shape, 4);
        return std::pair{filter, fs};
    };

    switch (code) {
        case kConv2D: {
            const auto* o = op->builtin_options_as_Conv2DOptions();
            if (!o) fail(name + " has no options");
            const auto [filter, fs] = conv_filter();
            // The filter's last dimension is the number of input channels per group. 32 input
            // channels with 8 per filter make 4 groups, and the number of filters must then be a
            // multiple of 4.
            if (fs[3] <= 0 || in_shape[3] % fs[3] != 0) fail(name + ": channel mismatch");
            const int groups = in_shape[3] / fs[3];
            if (fs[0] % groups != 0) fail(name + ": channel mismatch");
            const auto [lo, hi] = clamp_of(o->fused_activation_function(), name);
            const auto vin = activation(in, name);
            const auto vf = weights(filter);
            const auto vb = bias_or_zero(2, fs[0]);
            const auto pad = window_padding(o->padding(), fs[1], fs[2], o->stride_h(), o->stride_w(),
                                            o->dilation_h_factor(), o->dilation_w_factor());
            check(xnn_define_convolution_2d(
                      subgraph, pad[0], pad[1], pad[2], pad[3], fs[1], fs[2], o->stride_h(), o->stride_w(),
                      o->dilation_h_factor(), o->dilation_w_factor(), groups, fs[3],
                      fs[0] / groups, lo, hi, vin, vf, vb, output_value(out), 0),
                  name);
            break;
        }
        case kDepthwiseConv2D: {
            const auto* o = op->builtin_options_as_DepthwiseConv2DOptions();
            if (!o) fail(name + " has no options");
            const auto [filter, fs] = conv_filter();
            // The quotient is the depth multiplier: a filter of 32 channels on an input of 16
            // yields two outputs per input channel.
            if (in_shape[3] <= 0 || fs[3] % in_shape[3] != 0) fail(name + ": channel mismatch");
            const auto [lo, hi] = clamp_of(o->fused_activation_function(), name);
            const auto vin = activation(in, name);
            const auto vf = weights(filter);
            const auto vb = bias_or_zero(2, fs[3]);
            const auto pad = window_padding(o->padding(), fs[1], fs[2], o->stride_h(), o->stride_w(),
                                            o->dilation_h_factor(), o->dilation_w_factor());
            check(xnn_define_depthwise_convolution_2d(
                      subgraph, pad[0], pad[1], pad[2], pad[3], fs[1], fs[2], o->stride_h(), o->stride_w(),
                      o->dilation_h_factor(), o->dilation_w_factor(), fs[3] / in_shape[3],
                      in_shape[3], lo, hi, vin, vf, vb, output_value(out), 0),
                  name);
            break;
        }
        case kAdd: {
            // An ADD may come without options, which means no activation and so no bounds.
            const auto* o = op->builtin_options_as_AddOptions();
            const auto [lo, hi] =
                clamp_of(o ? o->fused_activation_function() : fb::ActivationFunctionType::NONE, name);
            const auto a = activation(in, name);
            const auto b = activation(input_at(1), name);
            check(xnn_define_add2(subgraph, lo, hi, a, b, output_value(out), 0), name);
            break;
        }
        case kFullyConnected: {
            const auto* o = op->builtin_options_as_FullyConnectedOptions();
            const int filter = input_at(1);
            need_constant(filter);
            const auto fs = shape(filter);
            need_rank(fs, 2);
            if (o && o->weights_format() != 0) fail(name + ": shuffled weights are not supported");
            const auto [lo, hi] =
                clamp_of(o ? o->fused_activation_function() : fb::ActivationFunctionType::NONE, name);
            const auto vin = activation(in, name);
            const auto vf = weights(filter);
            // Unlike the convolutions above, a missing bias is passed on as the invalid id, which
            // XNNPACK accepts here as no bias.
            std::uint32_t vb = XNN_INVALID_VALUE_ID;
            if (ins.size() > 2 && ins.Get(2) >= 0) {
                need_constant(ins.Get(2));
                vb = weights(ins.Get(2));
            }
            // Without keep_num_dims the input is flattened to two dimensions first: {1, 4, 4, 64}
            // meets a filter of {10, 1024} as {1, 1024}. The flag asks XNNPACK to do the same.
            const bool keep = o && o->keep_num_dims();
            check(xnn_define_fully_connected(subgraph, lo, hi, vin, vf, vb, output_value(out),
                                             keep ? 0 : XNN_FLAG_TENSORFLOW_RESHAPE_2D),
                  name);
            break;
        }
        case kMean: {
            const int axes_tensor = input_at(1);
            auto axes = int_constant(axes_tensor);
            need_rank(in_shape, 4);
            // Negative axes count from the end of the four dimensions, so {-3, -2} becomes {1, 2};
            // sorting lets {2, 1} pass as well.
            for (auto& a : axes)
                if (a < 0) a += 4;
            std::sort(axes.begin(), axes.end());
            if (axes != std::vector<std::int64_t>{1, 2})
                fail(name + " is supported only over height and width");
            const auto vin = activation(in, name);
            // Global pooling yields a 4-D result, while the model's tensor may be {N, C} when the
            // reduced dimensions are dropped. The element count is the same, so the declared shape
            // is replaced and the buffer still fits. It must be set before output_value defines
            // the tensor.
            declared_dims[out] = std::vector<std::size_t>{static_cast<std::size_t>(in_shape[0]), 1, 1,
                                                          static_cast<std::size_t>(in_shape[3])};
            check(xnn_define_global_average_pooling_2d(subgraph, -kInf, kInf, vin,
                                                       output_value(out), 0),
                  name);
            break;
        }
        case kMaxPool2D: {
            const auto* o = op->builtin_options_as_Pool2DOptions();
            if (!o) fail(name + " has no options");
            const auto [lo, hi] = clamp_of(o->fused_activation_function(), name);
            const auto vin = activation(in, name);
            // XNNPACK's pooling pads as TensorFlow does, and refuses a 1x1 pool with sizes given.
            check(xnn_define_max_pooling_2d(subgraph, 0, 0, 0, 0, o->filter_height(),
                                            o->filter_width(), o->stride_h(), o->stride_w(), 1, 1,
                                            lo, hi, vin, output_value(out),
                                            o->padding() == fb::Padding::SAME ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0),
                  name);
            break;
        }
        case kPrelu: {
            const int slope = input_at(1);
            need_constant(slope);
            // Slopes may be stored as {1, 1, 32}; just the count matters, and they are declared
            // below as one dimension of 32.
            if (in_shape.empty() || elements(slope) != static_cast<std::size_t>(in_shape.back()))
                fail(name + " is supported only with one slope per channel");
            // value() returns an existing id without looking at the dimensions again, so a slope
            // defined earlier in this subgraph would keep its old shape and ignore the one set
            // here.
            if (value_id[slope] != XNN_INVALID_VALUE_ID)
                fail(name + ": slope " + tensor_label(slope) + " is shared");
            declared_dims[slope] = std::vector<std::size_t>{elements(slope)};
            const auto vin = activation(in, name);
            const auto vs = weights(slope);
            check(xnn_define_prelu(subgraph, vin, vs, output_value(out), 0), name);
            break;
        }
        case kPad: {
            const auto pads = int_constant(input_at(1));
            // Two values per dimension, before and after, in the order of the dimensions.
            if (pads.size() != 2 * in_shape.size()) fail(name + ": paddings do not match the rank");
            std::array<std::size_t, XNN_MAX_TENSOR_DIMS> pre{}, post{};
            if (in_shape.size() > XNN_MAX_TENSOR_DIMS) fail(name + ": too many dimensions");
            for (std::size_t d = 0; d < in_shape.size(); ++d) {
                if (pads[2 * d] < 0 || pads[2 * d + 1] < 0) fail(name + ": negative padding");
                pre[d] = static_cast<std::size_t>(pads[2 * d]);
                post[d] = static_cast<std::size_t>(pads[2 * d + 1]);
            }
            const auto vin = activation(in, name);
            check(xnn_define_static_constant_pad(subgraph, pre.data(), post.data(), 0.0f, vin,
                                                 output_value(out), 0),
                  name);
            break;
        }
        case kReshape: {
            if (elements(in) != elements(out)) fail(name + " changes the element count");
            // The target shape is taken from the output tensor, which is already known, so the
            // operator's own shape input is not read.
            std::vector<std::size_t> dims;
            for (int d : out_shape) dims.push_back(static_cast<std::size_t>(d));
            const auto vin = activation(in, name);
            check(xnn_define_static_reshape(subgraph, dims.size(), dims.data(), vin,
                                            output_value(out), 0),
                  name);
            break;
        }
        case kResizeBilinear: {
            const auto* o = op->builtin_options_as_ResizeBilinearOptions();
            need_rank(out_shape, 4);
            // Three ways of mapping output to input coordinates. Without options the legacy one
            // applies; align_corners wins over half_pixel_centers if both are set; half-pixel
            // centres are XNNPACK's default and need no flag.
            std::uint32_t flags = XNN_FLAG_TENSORFLOW_LEGACY_MODE;
            if (o && o->align_corners()) flags = XNN_FLAG_ALIGN_CORNERS;
            else if (o && o->half_pixel_centers()) flags = 0;
            const auto vin = activation(in, name);
            check(xnn_define_static_resize_bilinear_2d(subgraph, out_shape[1], out_shape[2], vin,
                                                       output_value(out), flags),
                  name);
            break;
        }
        case kDepthToSpace: {
            need_rank(in_shape, 4);
            need_rank(out_shape, 4);
            // The block size is derived from the heights: 16 rows becoming 32 means a block of 2.
            // The zero test protects the remainder and the division below.
            if (in_shape[1] == 0 || out_shape[1] % in_shape[1] != 0)
                fail(name + ": invalid block size");
            const auto vin = activation(in, name);
            check(xnn_define_depth_to_space(subgraph, vin, output_value(out),
                                            static_cast<std::uint32_t>(out_shape[1] / in_shape[1]),
                                            0),
                  name);
            break;
        }
        case kLogistic: {
            const auto vin = activation(in, name);
            check(xnn_define_sigmoid(subgraph, vin, output_value(out), 0), name);
            break;
        }
        default:
            // Reached for operators that have a name but no case above. Those left out as unused
            // and those folded into constants never get here.
            fail("unsupported operator " + name);
    }
}

Interpreter::Interpreter(const std::filesystem::path& model_file, int num_threads,
                         KernelIsa kernels, const std::vector<std::string>& outputs)
    : impl_(std::make_unique<Impl>()) {
    impl_->load(model_file, num_threads, kernels, outputs);
}

// Defined here and not in the header because destroying or moving the unique_ptr needs the
// complete Impl.
Interpreter::~Interpreter() = default;
Interpreter::Interpreter(Interpreter&&) noexcept = default;
Interpreter& Interpreter::operator=(Interpreter&&) noexcept = default;

std::size_t Interpreter::input_count() const { return impl_->input_infos.size(); }
std::size_t Interpreter::output_count() const { return impl_->output_infos.size(); }

const TensorInfo& Interpreter::input_info(std::size_t index) const {
    if (index >= impl_->input_infos.size())
        throw IndexError("input index out of range: " + std::to_string(index));
    return impl_->input_infos[index];
}

const TensorInfo& Interpreter::output_info(std::size_t index) const {
    if (index >= impl_->output_infos.size())
        throw IndexError("output index out of range: " + std::to_string(index));
    return impl_->output_infos[index];
}

// Returns the first match. A tensor without a name in the file is listed under the empty string.
std::size_t Interpreter::input_index(std::string_view name) const {
    for (std::size_t i = 0; i < impl_->input_infos.size(); ++i)
        if (impl_->input_infos[i].name == name) return i;
    throw KeyError("No input tensor named " + std::string(name));
}

std::size_t Interpreter::output_index(std::string_view name) const {
    for (std::size_t i = 0; i < impl_->output_infos.size(); ++i)
        if (impl_->output_infos[i].name == name) return i;
    throw KeyError("No output tensor named " + std::string(name));
}

float* Interpreter::input(std::size_t index) {
    // Called for its range check.
    input_info(index);
    // The buffer belongs to this input alone and is fixed since load, so the caller may keep the
    // pointer, and values written once are still there for the next invoke.
    return impl_->buffers[impl_->buffer_of[impl_->input_tensors[index]]].data();
}

const float* Interpreter::output(std::size_t index) const {
    output_info(index);
    // An output that load was told to leave out may have no buffer at all, so it is refused before
    // the lookup.
    if (!impl_->output_used[index])
        throw RuntimeError("Output " + impl_->output_infos[index].name + " of model " +
                           impl_->path + " is not computed");
    // Zeros until the first invoke; each later one overwrites the same memory, so a caller who
    // needs older results must copy them.
    return impl_->buffers[impl_->buffer_of[impl_->output_tensors[index]]].data();
}

int Interpreter::num_threads() const { return impl_->threads; }

double Interpreter::convolution_flops() const { return impl_->flops; }

// Same order and numbering as the index invoke passes to its callback.
std::vector<Interpreter::StepInfo> Interpreter::steps() const {
    std::vector<StepInfo> infos;
    for (const auto& step : impl_->steps) infos.push_back(step.info);
    return infos;
}

void Interpreter::invoke() { invoke(nullptr); }

// Runs the steps strictly in order, which the buffer plan depends on: a shared buffer holds a
// tensor only from the step that writes it to the last that reads it. The buffers are the model's
// only working memory, so one interpreter must not be run from two threads at once.
void Interpreter::invoke(const std::function<void(std::size_t step)>& after_step) {
    auto& d = *impl_;
    for (std::size_t s = 0; s < d.steps.size(); ++s) {
        const auto& step = d.steps[s];
        // The next step's weights come from the last-level cache or memory, as every step's
        // do when the model's weights are larger than the second-level cache: they load while
        // this step computes. Layers of few pixels and many weights gain most.
        if (s + 1 < d.steps.size() && d.steps[s + 1].host >= 0) {
            const auto& next = d.host_ops[d.steps[s + 1].host];
            if (next.kind == Impl::HostOp::conv) next.packed_conv->prefetch_weights();
            else if (next.kind == Impl::HostOp::block) next.fused->prefetch_weights();
        }
        if (step.host >= 0) {
            const auto& h = d.host_ops[step.host];
            auto data = [&](int t) { return d.buffers[d.buffer_of[t]].data(); };
            // The residual or second term by position, or null when the operator has one input.
            const float* second = h.inputs.size() > 1 ? data(h.inputs[1]) : nullptr;
            if (h.kind == Impl::HostOp::conv)
                conv2d(*h.packed_conv, data(h.inputs[0]), second, data(h.output), d.pool);
            else if (h.kind == Impl::HostOp::block)
                h.fused->run(data(h.inputs[0]), second, data(h.output), d.pool);
            else if (h.kind == Impl::HostOp::depthwise)
                depthwise_conv(h.params, data(h.inputs[0]), h.filter, h.bias, data(h.output),
                               d.pool, d.kernel_isa);
            else
                add_prelu(data(h.inputs[0]), data(h.inputs[1]), h.slope, data(h.output), h.pixels,
                          h.channels, d.pool, d.kernel_isa);
        } else if (const auto status = xnn_invoke_runtime(step.runtime);
                   status != xnn_status_success) {
            throw RuntimeError("Model " + d.path + " failed to run (status " +
                               std::to_string(static_cast<int>(status)) + ")");
        }
        // Called with the step's index once its results are in the buffers. The concatenations
        // below are not steps and are not reported.
        if (after_step) after_step(s);
    }
    for (const auto& c : d.concats) {
        float* dst = d.buffers[d.buffer_of[c.output]].data();
        // dst runs straight through the output while each source is addressed by round. With
        // chunks of 3 and 5, round 1 copies from float 3 of the first input and float 5 of the
        // second into output floats 8 to 15.
        for (std::size_t o = 0; o < c.outer; ++o)
            for (std::size_t i = 0; i < c.inputs.size(); ++i) {
                const float* src = d.buffers[d.buffer_of[c.inputs[i]]].data();
                std::memcpy(dst, src + o * c.chunks[i], c.chunks[i] * sizeof(float));
                dst += c.chunks[i];
            }
    }
}

}  // namespace zv::tflite
