#pragma once
// The vector operations our model kernels are written in, once per instruction set: each
// namespace's `Ops` has the vector type V, the lane mask type M, the lane count kLanes and
// loads, stores, arithmetic, masks and the sum across the lanes. A kernel body written against
// `Ops` is compiled once per namespace, between the matching ZV_BEGIN_ / ZV_END_ pair (see
// depthwise.cpp, conv.cpp).
#include <immintrin.h>

// Code between these is compiled for AVX-512 or for AVX2 with FMA.
#define ZV_BEGIN_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define ZV_END_AVX512 _Pragma("GCC pop_options")
#define ZV_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define ZV_END_AVX2 _Pragma("GCC pop_options")

namespace zv::tflite::vector_ops {

ZV_BEGIN_AVX512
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
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V set1(float x) { return _mm512_set1_ps(x); }
    static V zero() { return _mm512_setzero_ps(); }
    // The masked forms of min and max: the plain ones start from an "undefined" register in
    // GCC 12 and trip -Wuninitialized.
    static V min(V a, V b) { return _mm512_maskz_min_ps(0xffff, a, b); }
    static V max(V a, V b) { return _mm512_maskz_max_ps(0xffff, a, b); }
    static V clamp(V v, V lo, V hi) { return min(max(v, lo), hi); }
    // Keeps v in a register: no later use of v loads it from memory again.
    static void pin(V& v) { asm("" : "+v"(v)); }
    static M full_mask() { return static_cast<M>(0xffff); }
    static M tail_mask(int n) { return static_cast<M>((1u << n) - 1); }
    // The lower half of the lanes, the upper half, or both.
    static M half_mask(bool lower, bool upper) {
        return static_cast<M>((lower ? 0x00ff : 0) | (upper ? 0xff00 : 0));
    }
    // The lower half of the lanes from lo, the upper half from hi.
    static V halves(V lo, V hi) { return _mm512_mask_blend_ps(0xff00, lo, hi); }
    static float sum(V v) {
        // The masked forms, as above.
        v = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(0xffff, v, v, 0x4e));
        v = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(0xffff, v, v, 0xb1));
        __m128 x = _mm512_maskz_extractf32x4_ps(0xf, v, 0);
        x = _mm_add_ps(x, _mm_movehl_ps(x, x));
        return _mm_cvtss_f32(_mm_add_ss(x, _mm_movehdup_ps(x)));
    }
};
using V = Ops::V;
using M = Ops::M;

}  // namespace avx512
ZV_END_AVX512

ZV_BEGIN_AVX2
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
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V clamp(V v, V lo, V hi) { return _mm256_min_ps(_mm256_max_ps(v, lo), hi); }
    static void pin(V& v) { asm("" : "+x"(v)); }
    static M full_mask() { return _mm256_set1_epi32(-1); }
    static M tail_mask(int n) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static M half_mask(bool lower, bool upper) {
        const int l = lower ? -1 : 0, u = upper ? -1 : 0;
        return _mm256_setr_epi32(l, l, l, l, u, u, u, u);
    }
    static V halves(V lo, V hi) { return _mm256_blend_ps(lo, hi, 0xf0); }
    static float sum(V v) {
        __m128 x = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        x = _mm_add_ps(x, _mm_movehl_ps(x, x));
        return _mm_cvtss_f32(_mm_add_ss(x, _mm_movehdup_ps(x)));
    }
};
using V = Ops::V;
using M = Ops::M;

}  // namespace avx2
ZV_END_AVX2

}  // namespace zv::tflite::vector_ops
