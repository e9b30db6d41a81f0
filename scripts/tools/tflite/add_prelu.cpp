/*
 * Adds two float arrays and scales negative sums by their channel's slope, with one version of the
 * loop per instruction set. The entry point cuts the pixels into tiles, and the pool hands each
 * tile to a dispatcher that picks the loop. Tiles write separate output rows, so they need no
 * locking.
 */
#include "scripts/tools/tflite/add_prelu.h"

#include <immintrin.h>
#include <pthreadpool.h>

namespace zv::tflite {

namespace {

struct Task {
    const float *a, *b, *slope;
    float* out;
    std::size_t channels;
    KernelIsa isa;
};

// Negative sums take the product with their channel's slope.
void rows_scalar(const Task& t, std::size_t begin, std::size_t count) {
    for (std::size_t p = begin; p < begin + count; ++p) {
        const std::size_t o = p * t.channels;
        for (std::size_t c = 0; c < t.channels; ++c) {
            const float v = t.a[o + c] + t.b[o + c];
            t.out[o + c] = v < 0 ? v * t.slope[c] : v;
        }
    }
}

// The attribute lets the compiler use AVX-512 in this function whatever the build flags, so it may
// run only where the processor has it.
__attribute__((target("avx512f"))) void rows_avx512(const Task& t, std::size_t begin,
                                                     std::size_t count) {
    const std::size_t full = t.channels / 16 * 16;
    // One bit per leftover channel: 20 channels give full = 16 and a mask of (1 << 4) - 1 = 0xF.
    const __mmask16 tail = static_cast<__mmask16>((1u << (t.channels - full)) - 1);
    for (std::size_t p = begin; p < begin + count; ++p) {
        const std::size_t o = p * t.channels;
        for (std::size_t c = 0; c < full; c += 16) {
            const __m512 v = _mm512_add_ps(_mm512_loadu_ps(t.a + o + c), _mm512_loadu_ps(t.b + o + c));
            const __mmask16 negative = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ);
            _mm512_storeu_ps(t.out + o + c,
                             _mm512_mask_mul_ps(v, negative, v, _mm512_loadu_ps(t.slope + c)));
        }
        if (full < t.channels) {
            // Masked loads and the masked store leave memory past the last channel untouched,
            // which matters at the end of the arrays and where another tile owns the next row.
            const __m512 v = _mm512_add_ps(_mm512_maskz_loadu_ps(tail, t.a + o + full),
                                           _mm512_maskz_loadu_ps(tail, t.b + o + full));
            const __mmask16 negative = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ);
            _mm512_mask_storeu_ps(
                t.out + o + full, tail,
                _mm512_mask_mul_ps(v, negative, v, _mm512_maskz_loadu_ps(tail, t.slope + full)));
        }
    }
}

__attribute__((target("avx2"))) void rows_avx2(const Task& t, std::size_t begin, std::size_t count) {
    const std::size_t full = t.channels / 8 * 8;
    for (std::size_t p = begin; p < begin + count; ++p) {
        const std::size_t o = p * t.channels;
        for (std::size_t c = 0; c < full; c += 8) {
            const __m256 v = _mm256_add_ps(_mm256_loadu_ps(t.a + o + c), _mm256_loadu_ps(t.b + o + c));
            const __m256 negative = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ);
            // The blend takes the product where the comparison set the lane's sign bit, and the
            // plain sum elsewhere.
            _mm256_storeu_ps(t.out + o + c,
                             _mm256_blendv_ps(v, _mm256_mul_ps(v, _mm256_loadu_ps(t.slope + c)), negative));
        }
        for (std::size_t c = full; c < t.channels; ++c) {
            const float v = t.a[o + c] + t.b[o + c];
            t.out[o + c] = v < 0 ? v * t.slope[c] : v;
        }
    }
}

void run(void* context, std::size_t begin, std::size_t count) {
    const Task& t = *static_cast<const Task*>(context);
    switch (t.isa) {
        case KernelIsa::avx512: rows_avx512(t, begin, count); break;
        case KernelIsa::avx2: rows_avx2(t, begin, count); break;
        case KernelIsa::none: rows_scalar(t, begin, count); break;
    }
}

}  // namespace

void add_prelu(const float* a, const float* b, const float* slope, float* out, std::size_t pixels,
               std::size_t channels, pthreadpool_t pool, KernelIsa isa) {
    // The task may live on the stack because the parallel call returns only after the last tile is
    // done.
    Task task{a, b, slope, out, channels, isa};
    // Tiles of a few kilobytes: small enough to share out, large enough to amortise the call.
    const std::size_t tile = channels >= 1024 ? 1 : 1024 / channels;
    // 24 channels give tiles of 1024 / 24 = 42 pixels; from 1024 channels on, each pixel is its
    // own tile.
    pthreadpool_parallelize_1d_tile_1d(pool, run, &task, pixels, tile, 0);
}

}  // namespace zv::tflite
