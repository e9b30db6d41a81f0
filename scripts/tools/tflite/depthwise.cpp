/*
 * Runs a depthwise convolution over a whole image or a single output row. The kernel source is
 * included once per instruction set, each time inside a namespace with its own vector operations
 * and block width, and the entry points pick the matching instance by `isa`, kernel size and
 * stride. Both expect a size and stride that depthwise_supported accepts.
 */
#include "scripts/tools/tflite/depthwise.h"

#include <pthreadpool.h>

#include <cstddef>
#include <cstdint>

#include "scripts/tools/tflite/vector_ops.h"

namespace zv::tflite {

namespace {

struct DepthwiseTask {
    const DepthwiseParams* p;
    const float *input, *filter, *bias;
    float* output;
};

ZV_BEGIN_AVX512
namespace avx512 {

using namespace vector_ops::avx512;
// 32 registers: 12 accumulators (8 at stride 2) and the window of one filter row.
template <int S>
constexpr int kPixels = S == 1 ? 12 : 8;

#include "scripts/tools/tflite/depthwise_kernel.inc"

}  // namespace avx512
ZV_END_AVX512

ZV_BEGIN_AVX2
namespace avx2 {

using namespace vector_ops::avx2;
// 16 registers: fewer pixels per block, or the window spills.
template <int S>
constexpr int kPixels = S == 1 ? 5 : 3;

#include "scripts/tools/tflite/depthwise_kernel.inc"

}  // namespace avx2
ZV_END_AVX2

}  // namespace

bool depthwise_supported(int kernel, int stride) {
    return (kernel == 3 || kernel == 5) && (stride == 1 || stride == 2);
}

void depthwise_conv(const DepthwiseParams& p, const float* input, const float* filter,
                    const float* bias, float* output, pthreadpool_t pool, KernelIsa isa) {
    const auto function = isa == KernelIsa::avx512 ? avx512::rows_function(p.kernel, p.stride)
                                                      : avx2::rows_function(p.kernel, p.stride);
    DepthwiseTask task{&p, input, filter, bias, output};
    // Rows are handed out one at a time, so threads that finish early take more of them. The call
    // returns only when the last row is done, which is why `task` may live on this stack frame and
    // be shared by pointer.
    pthreadpool_parallelize_1d_tile_1d(pool, function, &task, static_cast<std::size_t>(p.out_height),
                                       1, 0);
}

void depthwise_row(const DepthwiseParams& p, const float* const* input_rows, const float* filter,
                   const float* bias, float* output, KernelIsa isa) {
    const auto function = isa == KernelIsa::avx512 ? avx512::row_function(p.kernel, p.stride)
                                                      : avx2::row_function(p.kernel, p.stride);
    function(p, input_rows, filter, bias, output);
}

}  // namespace zv::tflite
