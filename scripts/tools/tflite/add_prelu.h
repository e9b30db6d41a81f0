#pragma once
// out = prelu(a + b) with one slope per channel (the last dimension), in one pass over memory:
// the residual blocks of the palm detector end in an ADD whose only reader is a PRELU, and as
// two XNNPACK operators they read and write the block's activations twice.
#include <cstddef>

#include "scripts/tools/tflite/kernel_isa.h"

typedef struct pthreadpool* pthreadpool_t;

namespace zv::tflite {

// `pixels` rows of `channels` values each; the work is shared out over `pool` (null: this
// thread). `isa` must not exceed best_kernel_isa(); none runs plain C++.
void add_prelu(const float* a, const float* b, const float* slope, float* out, std::size_t pixels,
               std::size_t channels, pthreadpool_t pool, KernelIsa isa);

}  // namespace zv::tflite
