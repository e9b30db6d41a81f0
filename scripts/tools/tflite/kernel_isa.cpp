/*
 * Probes the processor once, on the first call, and answers later calls from that stored result,
 * preferring AVX-512 to AVX2.
 */
#include "scripts/tools/tflite/kernel_isa.h"

namespace zv::tflite {

KernelIsa best_kernel_isa() {
    static const KernelIsa best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return KernelIsa::avx512;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelIsa::avx2;
        return KernelIsa::none;
    }();
    return best;
}

}  // namespace zv::tflite
