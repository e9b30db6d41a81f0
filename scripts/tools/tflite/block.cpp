/*
 * Runs an optional 1x1 expansion, a depthwise convolution and a 1x1 projection as one operation,
 * producing the output row by row. The constructor checks that the layers' sizes agree and
 * allocates one scratch buffer per chunk; a run splits the output rows into chunks, each working
 * in its own buffer. Those buffers belong to the block, so two runs of the same block must not
 * overlap.
 */
#include "scripts/tools/tflite/block.h"

#include <pthreadpool.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace zv::tflite {

FusedBlock::FusedBlock(std::unique_ptr<PackedConv> expand, const DepthwiseParams& depthwise,
                       const float* filter, const float* bias, std::unique_ptr<PackedConv> project,
                       KernelIsa isa, int chunks)
    : expand_(std::move(expand)),
      project_(std::move(project)),
      depthwise_(depthwise),
      filter_(filter),
      bias_(bias),
      isa_(isa) {
    const auto& d = depthwise_;
    // The checks read the members because the moves above have emptied the pointer parameters.
    const auto& pr = project_->params();
    if (pr.in_channels != d.channels || pr.out_height != d.out_height || pr.out_width != d.out_width ||
        (expand_ && (expand_->params().out_channels != d.channels ||
                     expand_->params().out_height != d.in_height ||
                     expand_->params().out_width != d.in_width)))
        throw std::invalid_argument("fused block: the layers do not fit together");
    // Rows start on a cache line.
    const long widest = std::max(d.in_width, d.out_width) * static_cast<long>(d.channels);
    // Rounded up to whole groups of 16 floats: 100 becomes 112.
    row_stride_ = (widest + 15) / 16 * 16;
    const long ring = expand_ ? d.kernel : 0;
    scratch_.resize(static_cast<std::size_t>(std::max(chunks, 1)));
    // The one row beyond the ring holds the depthwise output, and the 16 spare floats leave room
    // to shift the start to an aligned address.
    for (auto& s : scratch_) s.assign(static_cast<std::size_t>((ring + 1) * row_stride_ + 16), 0.0f);
}

void FusedBlock::rows(int chunk, long begin, long end, const float* input, const float* residual,
                      float* output) const {
    const auto& d = depthwise_;
    float* scratch = scratch_[chunk].data();
    // 64-byte alignment of the buffers' first row.
    scratch += (16 - reinterpret_cast<std::uintptr_t>(scratch) / sizeof(float) % 16) % 16;
    float* ring = scratch;
    float* row_out = scratch + (expand_ ? d.kernel : 0) * row_stride_;
    const long in_row = static_cast<long>(d.in_width) * d.channels;
    const long expand_in_row =
        expand_ ? static_cast<long>(d.in_width) * expand_->params().in_channels : 0;
    const long out_row = static_cast<long>(d.out_width) * project_->params().out_channels;
    // Input rows below this one are in the ring when still needed: the ring holds the last
    // `kernel` rows expanded, and each output row needs rows from its first one on.
    long expanded = 0;
    for (long oy = begin; oy < end; ++oy) {
        const long iy0 = oy * d.stride - d.pad_top;
        const float* in_rows[kDepthwiseMaxKernel] = {};
        for (int ky = 0; ky < d.kernel; ++ky) {
            const long iy = iy0 + ky;
            if (iy < 0 || iy >= d.in_height) continue;
            if (!expand_) {
                in_rows[ky] = input + iy * in_row;
                continue;
            }
            // Any `kernel` consecutive rows fall in different slots: with a kernel of 3, rows 4, 5
            // and 6 take slots 1, 2 and 0, and row 6 replaces row 3, which is no longer needed.
            float* slot = ring + (iy % d.kernel) * row_stride_;
            // With a kernel of 3, a stride of 2 and no padding, output row 0 expands rows 0 to 2;
            // output row 1 reads 2 to 4 and expands only 3 and 4. A chunk starts with nothing
            // expanded, so it fills its first rows itself even when its neighbour also computes
            // them.
            if (iy >= expanded) {
                pointwise_pixels(*expand_, input + iy * expand_in_row, nullptr, slot,
                                 static_cast<std::size_t>(d.in_width));
                expanded = std::max(expanded, iy + 1);
            }
            in_rows[ky] = slot;
        }
        depthwise_row(d, in_rows, filter_, bias_, row_out, isa_);
        pointwise_pixels(*project_, row_out, residual ? residual + oy * out_row : nullptr,
                         output + oy * out_row, static_cast<std::size_t>(d.out_width));
    }
}

void FusedBlock::prefetch_weights() const {
    if (expand_) expand_->prefetch_weights();
    project_->prefetch_weights();
}

void FusedBlock::run(const float* input, const float* residual, float* output,
                     pthreadpool_t pool) const {
    const long rows_total = depthwise_.out_height;
    // No more chunks than buffers or output rows, so none is empty.
    const long chunks = std::min<long>(static_cast<long>(scratch_.size()), rows_total);
    if (chunks <= 1 || !pool) return rows(0, 0, rows_total, input, residual, output);
    struct Context {
        const FusedBlock* self;
        long rows, chunks;
        const float *input, *residual;
        float* output;
    } context{this, rows_total, chunks, input, residual, output};
    pthreadpool_parallelize_1d(
        pool,
        [](void* c, std::size_t i) {
            const auto& x = *static_cast<const Context*>(c);
            const long chunk = static_cast<long>(i);
            // Neighbouring chunks share their bound, so no row is missed or done twice: 10 rows in
            // 4 chunks split at 0, 2, 5, 7 and 10.
            x.self->rows(static_cast<int>(chunk), x.rows * chunk / x.chunks,
                         x.rows * (chunk + 1) / x.chunks, x.input, x.residual, x.output);
        },
        &context, static_cast<std::size_t>(chunks), 0);
}

}  // namespace zv::tflite
