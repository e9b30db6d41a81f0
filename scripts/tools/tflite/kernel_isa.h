#pragma once
// Instruction sets our own model kernels (convolution, depthwise convolution, ADD + PRELU, model
// input from 8-bit pixels) are built for.

namespace zv::tflite {

enum class KernelIsa { none, avx2, avx512 };

// The best one this processor offers (AVX2 needs FMA too), or none.
KernelIsa best_kernel_isa();

}  // namespace zv::tflite
