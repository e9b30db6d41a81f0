#pragma once
// 2-D convolution (NHWC, batch 1, one group, no dilation, zero padding) as a register-blocked
// matrix product, run on the host with AVX-512 or AVX2/FMA, together with the operators that
// alone read its result: an ADD of a second tensor of the output's shape (the residual of a
// block, with its own clamp) and a PRELU. Each tile keeps a block of output pixels times a
// panel of output channels in registers for the whole sum, so no accumulator leaves them, and
// the weights are packed once, panel by panel, in the order the tile reads them.
#include <cstddef>
#include <vector>

#include "scripts/tools/tflite/kernel_isa.h"

typedef struct pthreadpool* pthreadpool_t;

namespace zv::tflite {

struct ConvView;

struct ConvParams {
    int in_height = 0, in_width = 0, in_channels = 0;
    int out_height = 0, out_width = 0, out_channels = 0;
    int kernel_height = 1, kernel_width = 1;
    int stride_height = 1, stride_width = 1;
    int pad_top = 0, pad_left = 0;
    float out_min = 0, out_max = 0;   // the convolution's own activation
    // With a residual: out = clamp(clamp(conv) + residual, sum_min, sum_max).
    bool residual = false;
    float sum_min = 0, sum_max = 0;
    // Then, with a slope per output channel: out = out < 0 ? out * slope : out.
    bool prelu = false;
};

// A 1x1 convolution, stride 1, no padding on any side (the output is the input's size): a
// matrix product over the pixels.
inline bool is_pointwise(const ConvParams& p) {
    return p.kernel_height == 1 && p.kernel_width == 1 && p.stride_height == 1 && p.stride_width == 1 &&
           p.pad_top == 0 && p.pad_left == 0 && p.out_height == p.in_height && p.out_width == p.in_width;
}

// Filter sizes the kernel takes (taps = kernel_height * kernel_width).
bool conv_supported(const ConvParams& p);

// Weights, bias and slopes packed for one instruction set (avx2 or avx512).
class PackedConv {
public:
    // filter: [out_channels][kernel_height][kernel_width][in_channels]; bias: [out_channels] or
    // null (zero); slope: [out_channels], read when p.prelu.
    PackedConv(const ConvParams& p, const float* filter, const float* bias, const float* slope,
               KernelIsa isa);

    const ConvParams& params() const { return params_; }
    // Asks for the packed weights in the second-level cache ahead of their use.
    void prefetch_weights() const;

    // Output channels [n0, n0 + vectors * lanes) with their weights at `offset`.
    struct Panel {
        int n0 = 0, vectors = 0;
        std::size_t offset = 0;
    };

private:
    friend void conv2d(const PackedConv&, const float*, const float*, float*, pthreadpool_t);
    friend void pointwise_pixels(const PackedConv&, const float*, const float*, float*,
                                 std::size_t);
    ConvView view(const float* input, const float* residual, float* output) const;

    ConvParams params_;
    KernelIsa isa_;
    std::vector<Panel> panels_;
    std::vector<float> weights_, bias_, slope_;     // bias and slope padded to whole vectors
    bool panels_outer_ = false;                     // loop order, see conv2d
    int dot_run_ = 0;                               // see the kernel's dot products
    bool pairs_ = false;                            // see the kernel's pair tiles
    ConvParams unpadded_;                           // the tiles' parameters: no padding left
    mutable std::vector<float> padded_input_;       // the input with its padding, if any
};

// output = the fused operators on input (and residual, when the parameters have one). Pixel
// blocks are shared out over `pool` (null: this thread).
void conv2d(const PackedConv& w, const float* input, const float* residual, float* output,
            pthreadpool_t pool);

// A 1x1 convolution (stride 1, no padding) on `pixels` consecutive pixels, on this thread:
// input, residual and output point at the first one.
void pointwise_pixels(const PackedConv& w, const float* input, const float* residual,
                      float* output, std::size_t pixels);

}  // namespace zv::tflite
