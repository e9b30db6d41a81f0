#pragma once
// A depthwise convolution with the 1x1 convolution that alone reads it (the projection, with its
// residual ADD and PRELU) and, when there is one, the 1x1 convolution that alone feeds it (the
// expansion): the blocks of the mobile networks, run row by row of the depthwise output. The
// expansion writes the few rows the next depthwise row reads into a ring, the depthwise row goes
// to a row buffer and the projection reads it there, so the wide tensors between the three never
// leave the cache.
#include <memory>
#include <vector>

#include "scripts/tools/tflite/conv.h"
#include "scripts/tools/tflite/depthwise.h"

typedef struct pthreadpool* pthreadpool_t;

namespace zv::tflite {

class FusedBlock {
public:
    // expand: null, or a 1x1 convolution whose output the depthwise convolution reads; project:
    // a 1x1 convolution of the depthwise output. The depthwise filter and bias must outlive the
    // block. `chunks`: row ranges that run at once (one per thread).
    FusedBlock(std::unique_ptr<PackedConv> expand, const DepthwiseParams& depthwise,
               const float* filter, const float* bias, std::unique_ptr<PackedConv> project,
               KernelIsa isa, int chunks);

    // input: the expansion's input, or the depthwise input without one; residual: the
    // projection's ADD term, when it has one.
    void run(const float* input, const float* residual, float* output, pthreadpool_t pool) const;

    const PackedConv* expand() const { return expand_.get(); }
    const DepthwiseParams& depthwise() const { return depthwise_; }
    const PackedConv& project() const { return *project_; }
    void prefetch_weights() const;

private:
    void rows(int chunk, long begin, long end, const float* input, const float* residual,
              float* output) const;

    std::unique_ptr<PackedConv> expand_, project_;
    DepthwiseParams depthwise_;
    const float *filter_, *bias_;
    KernelIsa isa_;
    long row_stride_;   // floats per row of the ring and of the row buffer
    // Per chunk: the ring of expanded rows (kernel rows, when expanding) and the row buffer.
    mutable std::vector<std::vector<float>> scratch_;
};

}  // namespace zv::tflite
