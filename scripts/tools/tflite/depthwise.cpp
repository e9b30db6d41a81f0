#include "scripts/tools/tflite/depthwise.h"

#include <immintrin.h>
#include <pthreadpool.h>

#include <cstddef>
#include <cstdint>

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

struct Ops {
    using V = __m512;
    using M = __mmask16;
    static constexpr int kLanes = 16;
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static V load_masked(const float* p, M m) { return _mm512_maskz_loadu_ps(m, p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static void store_masked(float* p, V v, M m) { _mm512_mask_storeu_ps(p, m, v); }
    static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    static V set1(float x) { return _mm512_set1_ps(x); }
    static V zero() { return _mm512_setzero_ps(); }
    static V clamp(V v, V lo, V hi) { return _mm512_min_ps(_mm512_max_ps(v, lo), hi); }
    static M full_mask() { return static_cast<M>(0xffff); }
    static M tail_mask(int n) { return static_cast<M>((1u << n) - 1); }
};
using V = Ops::V;
using M = Ops::M;
template <int S>
constexpr int kPixels = 8;

#include "scripts/tools/tflite/depthwise_kernel.inc"

}  // namespace avx512
#pragma GCC diagnostic pop
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx2 {

struct Ops {
    using V = __m256;
    using M = __m256i;
    static constexpr int kLanes = 8;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static V load_masked(const float* p, M m) { return _mm256_maskload_ps(p, m); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static void store_masked(float* p, V v, M m) { _mm256_maskstore_ps(p, m, v); }
    static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static V clamp(V v, V lo, V hi) { return _mm256_min_ps(_mm256_max_ps(v, lo), hi); }
    static M full_mask() { return _mm256_set1_epi32(-1); }
    static M tail_mask(int n) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
};
using V = Ops::V;
using M = Ops::M;
// Sixteen registers: fewer pixels per block, or the window spills.
template <int S>
constexpr int kPixels = S == 1 ? 4 : 2;

#include "scripts/tools/tflite/depthwise_kernel.inc"

}  // namespace avx2
#pragma GCC pop_options

}  // namespace

bool depthwise_supported(int kernel, int stride) {
    return (kernel == 3 || kernel == 5) && (stride == 1 || stride == 2);
}

void depthwise_conv(const DepthwiseParams& p, const float* input, const float* filter,
                    const float* bias, float* output, pthreadpool_t pool, KernelIsa isa) {
    const auto function = isa == KernelIsa::avx512 ? avx512::row_function(p.kernel, p.stride)
                                                      : avx2::row_function(p.kernel, p.stride);
    DepthwiseTask task{&p, input, filter, bias, output};
    pthreadpool_parallelize_1d_tile_1d(pool, function, &task, static_cast<std::size_t>(p.out_height),
                                       1, 0);
}

}  // namespace zv::tflite
