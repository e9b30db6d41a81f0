#pragma once
// Depthwise 2-D convolution (NHWC, batch 1, one filter per channel, 3x3 or 5x5, stride 1 or 2,
// zero padding), run on the host with AVX-512 or AVX2/FMA. XNNPACK's depthwise kernel walks an
// indirection buffer one output pixel at a time and reloads every filter tap per pixel; this one
// goes along each output row one channel vector at a time, keeps a window of input pixels in
// registers and reuses each tap for a run of output pixels, which is several times faster on the
// 5x5 layers of the hand models.
#include <cstddef>

#include "scripts/tools/tflite/kernel_isa.h"

typedef struct pthreadpool* pthreadpool_t;

namespace zv::tflite {

struct DepthwiseParams {
    int in_height = 0, in_width = 0, channels = 0;
    int out_height = 0, out_width = 0;
    int kernel = 0, stride = 1;
    int pad_top = 0, pad_left = 0;
    float out_min = 0, out_max = 0;
};

// Whether the kernel handles this filter size and stride; filters are at most this wide.
bool depthwise_supported(int kernel, int stride);
constexpr int kDepthwiseMaxKernel = 5;

// out = clamp(bias + sum over taps of input * filter); filter is [kernel][kernel][channels].
// Rows of the output are shared out over `pool` (null: this thread). `isa` must not exceed
// best_kernel_isa() and must not be none.
void depthwise_conv(const DepthwiseParams& p, const float* input, const float* filter,
                    const float* bias, float* output, pthreadpool_t pool, KernelIsa isa);

// One output row on this thread: input_rows[ky] is the input row that filter row ky reads (its
// in_width * channels values), null where that row is padding.
void depthwise_row(const DepthwiseParams& p, const float* const* input_rows, const float* filter,
                   const float* bias, float* output, KernelIsa isa);

}  // namespace zv::tflite
