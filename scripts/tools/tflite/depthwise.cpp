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

#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12's max/min intrinsics start from an "undefined" register and trip this warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace avx512 {

using Ops = vector_ops::avx512::Ops;
using V = Ops::V;
using M = Ops::M;
// 32 registers: 12 accumulators (8 at stride 2) and the window of one filter row.
template <int S>
constexpr int kPixels = S == 1 ? 12 : 8;

#include "scripts/tools/tflite/depthwise_kernel.inc"

}  // namespace avx512
#pragma GCC diagnostic pop
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {

using Ops = vector_ops::avx2::Ops;
using V = Ops::V;
using M = Ops::M;
// 16 registers: fewer pixels per block, or the window spills.
template <int S>
constexpr int kPixels = S == 1 ? 5 : 3;

#include "scripts/tools/tflite/depthwise_kernel.inc"

}  // namespace avx2
#pragma GCC pop_options

}  // namespace

bool depthwise_supported(int kernel, int stride) {
    return (kernel == 3 || kernel == 5) && (stride == 1 || stride == 2);
}

void depthwise_conv(const DepthwiseParams& p, const float* input, const float* filter,
                    const float* bias, float* output, pthreadpool_t pool, KernelIsa isa) {
    const auto function = isa == KernelIsa::avx512 ? avx512::rows_function(p.kernel, p.stride)
                                                      : avx2::rows_function(p.kernel, p.stride);
    DepthwiseTask task{&p, input, filter, bias, output};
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
