#include "scripts/tools/tflite/conv.h"

#include <pthreadpool.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "scripts/tools/tflite/vector_ops.h"

namespace zv::tflite {

namespace {

constexpr int kMaxTaps = 49;
constexpr int kMaxKernelRows = kMaxTaps;
// Output pixels whose input pointers are gathered at once: a whole number of tiles for every
// panel width.
constexpr int kMaxRows = 24;

using ConvPanel = PackedConv::Panel;

}  // namespace

// What a tile reads and writes.
struct ConvView {
    const ConvParams* p;   // with no padding
    const ConvPanel* panels;
    const float *weights, *bias, *slope;
    int dot_run;           // filter row length padded to whole vectors, 0: panels of channels
    bool pairs;            // pixel pairs in three vectors (see the kernel)
    const float* input;
    const float* residual;
    float* output;
};

namespace {

ZV_BEGIN_AVX512
namespace avx512 {

using namespace vector_ops::avx512;
// 32 registers: up to 24 accumulators, the panel's weight vectors and the broadcast input.
constexpr int kPanelVectors = 3;
constexpr int kPanelPreferred = 3;
template <int NV>
constexpr int kRows = NV == 3 ? 8 : 12;
constexpr int kDotAccumulators = 16;
constexpr int kPairs = 8;

#include "scripts/tools/tflite/conv_kernel.inc"

}  // namespace avx512
ZV_END_AVX512

ZV_BEGIN_AVX2
namespace avx2 {

using namespace vector_ops::avx2;
// 16 registers: up to 12 accumulators, the panel's weight vectors and the broadcast input.
// Panels of three vectors only take up an odd one: their tiles are as fast as two-vector ones
// but cover fewer pixels.
constexpr int kPanelVectors = 3;
constexpr int kPanelPreferred = 2;
template <int NV>
constexpr int kRows = NV == 3 ? 4 : NV == 2 ? 6 : 8;
constexpr int kDotAccumulators = 8;
constexpr int kPairs = 3;   // not used: 1.5 vectors of 8 lanes are too few channels to matter

#include "scripts/tools/tflite/conv_kernel.inc"

}  // namespace avx2
ZV_END_AVX2

static_assert(kMaxRows % avx512::kRows<1> == 0 && kMaxRows % avx512::kRows<3> == 0 &&
              kMaxRows % avx2::kRows<1> == 0 && kMaxRows % avx2::kRows<2> == 0 &&
              kMaxRows % avx2::kRows<3> == 0);

// Weights larger than this stay in no first- or second-level cache while every pixel block
// runs over all of them, so each panel runs over every pixel instead.
constexpr std::size_t kCachedWeights = 128 * 1024;

}  // namespace

bool conv_supported(const ConvParams& p) {
    const long taps = static_cast<long>(p.kernel_height) * p.kernel_width;
    return taps >= 1 && taps <= kMaxTaps && p.stride_height >= 1 && p.stride_width >= 1 &&
           p.in_channels >= 1 && p.out_channels >= 1 && p.out_height >= 1 && p.out_width >= 1;
}

PackedConv::PackedConv(const ConvParams& p, const float* filter, const float* bias,
                       const float* slope, KernelIsa isa)
    : params_(p), isa_(isa) {
    if (isa == KernelIsa::none || isa > best_kernel_isa() || !conv_supported(p))
        throw std::invalid_argument("convolution kernel: unsupported parameters");
    const bool wide = isa == KernelIsa::avx512;
    const int lanes = wide ? avx512::Ops::kLanes : avx2::Ops::kLanes;
    const int n = p.out_channels, k = p.in_channels;
    const std::size_t taps = static_cast<std::size_t>(p.kernel_height) * p.kernel_width;
    // One and a half vectors of output channels on AVX-512 run as pixel pairs: one panel of
    // three vectors holding the channels twice.
    pairs_ = wide && 2 * n == 3 * lanes;
    const int copies = pairs_ ? 2 : 1;
    // Panels of the preferred width. A single vector left over would make a one-vector panel,
    // the slowest tile: it joins the last panel on AVX2 (2 + 1 vectors run as 3) and shares the
    // last one's out evenly on AVX-512 (3 + 1 run as 2 + 2).
    const int vectors = (copies * n + lanes - 1) / lanes;
    const int preferred = wide ? avx512::kPanelPreferred : avx2::kPanelPreferred;
    std::vector<int> widths(static_cast<std::size_t>(vectors / preferred), preferred);
    if (const int left = vectors % preferred; left && widths.empty()) widths.push_back(left);
    else if (left == 1 && preferred == 3) widths.back() = 2, widths.push_back(2);
    else if (left == 1) widths.back() += 1;
    else if (left) widths.push_back(left);
    std::size_t offset = 0;
    int n0 = 0;
    for (int width : widths) {
        panels_.push_back({n0, width, offset});
        n0 += width * lanes;
        offset += taps * k * width * lanes;
    }
    const std::size_t padded = static_cast<std::size_t>(vectors) * lanes;
    bias_.assign(padded, 0.0f);
    slope_.assign(padded, 0.0f);
    for (int o = 0; o < copies * n; ++o) {
        if (bias) bias_[o] = bias[o % n];
        if (p.prelu) slope_[o] = slope[o % n];
    }
    // Each panel: [tap][input channel][its output channels], zero past the last channel. With
    // fewer output channels than half a vector: [output channel][filter row][its run, zero to
    // whole vectors] for dot products.
    if (2 * n < lanes) {
        const int run = p.kernel_width * k;
        dot_run_ = (run + lanes - 1) / lanes * lanes;
        weights_.assign(static_cast<std::size_t>(n) * p.kernel_height * dot_run_, 0.0f);
        for (int o = 0; o < n; ++o)
            for (int ky = 0; ky < p.kernel_height; ++ky)
                std::copy_n(filter + (static_cast<std::size_t>(o) * p.kernel_height + ky) * run, run,
                            weights_.data() + (static_cast<std::size_t>(o) * p.kernel_height + ky) * dot_run_);
    } else {
        weights_.assign(offset, 0.0f);
        for (const Panel& panel : panels_) {
            float* dst = weights_.data() + panel.offset;
            for (std::size_t t = 0; t < taps; ++t)
                for (int c = 0; c < k; ++c)
                    for (int o = panel.n0; o < panel.n0 + panel.vectors * lanes; ++o, ++dst)
                        if (o < copies * n) *dst = filter[(o % n * taps + t) * k + c];
        }
    }
    panels_outer_ = weights_.size() * sizeof(float) > kCachedWeights;
    // Padding becomes part of a copy of the input, so that every filter row the tiles read is
    // a run of values in memory.
    unpadded_ = p;
    const int pad_bottom = std::max((p.out_height - 1) * p.stride_height + p.kernel_height - p.in_height - p.pad_top, 0);
    const int pad_right = std::max((p.out_width - 1) * p.stride_width + p.kernel_width - p.in_width - p.pad_left, 0);
    if (p.pad_top || p.pad_left || pad_bottom || pad_right) {
        unpadded_.in_height += p.pad_top + pad_bottom;
        unpadded_.in_width += p.pad_left + pad_right;
        unpadded_.pad_top = unpadded_.pad_left = 0;
        padded_input_.assign(static_cast<std::size_t>(unpadded_.in_height) * unpadded_.in_width * k, 0.0f);
    }
}

// The tiles' view of a convolution and its buffers; a padded input is copied into the middle
// of its padded copy first.
ConvView PackedConv::view(const float* input, const float* residual, float* output) const {
    const ConvParams& p = params_;
    if (!padded_input_.empty()) {
        const std::size_t row = static_cast<std::size_t>(p.in_width) * p.in_channels;
        for (int y = 0; y < p.in_height; ++y)
            std::copy_n(input + y * row, row,
                        padded_input_.data() +
                            (static_cast<std::size_t>(y + p.pad_top) * unpadded_.in_width + p.pad_left) * p.in_channels);
        input = padded_input_.data();
    }
    return ConvView{&unpadded_, panels_.data(), weights_.data(), bias_.data(), slope_.data(),
                    dot_run_,   pairs_,         input,          p.residual ? residual : nullptr,
                    output};
}

void PackedConv::prefetch_weights() const {
    const char* line = reinterpret_cast<const char*>(weights_.data());
    const char* end = line + weights_.size() * sizeof(float);
    for (; line < end; line += 64) _mm_prefetch(line, _MM_HINT_T1);
}

void conv2d(const PackedConv& w, const float* input, const float* residual, float* output,
            pthreadpool_t pool) {
    const ConvParams& p = w.params_;
    const ConvView view = w.view(input, residual, output);
    const bool wide = w.isa_ == KernelIsa::avx512;
    const std::size_t pixels = static_cast<std::size_t>(p.out_height) * p.out_width;
    const std::size_t panels = w.panels_.size();
    const std::size_t threads = pool ? pthreadpool_get_threads_count(pool) : 1;
    auto* context = const_cast<ConvView*>(&view);
    if (w.panels_outer_) {
        // Pixels split only when there are too few panels to share out.
        const std::size_t split = panels >= 4 * threads ? 1 : threads;
        const std::size_t tile = ((pixels + split - 1) / split + kMaxRows - 1) / kMaxRows * kMaxRows;
        pthreadpool_parallelize_2d_tile_2d(
            pool, wide ? avx512::run_panels_outer : avx2::run_panels_outer, context, panels, pixels,
            1, tile, 0);
    } else {
        // Ranges of about equal size, each one block.
        const std::size_t ranges = (pixels + kMaxRows - 1) / kMaxRows;
        pthreadpool_parallelize_2d_tile_2d(
            pool, wide ? avx512::run_pixels_outer : avx2::run_pixels_outer, context, pixels, panels,
            (pixels + ranges - 1) / ranges, panels, 0);
    }
}

void pointwise_pixels(const PackedConv& w, const float* input, const float* residual,
                      float* output, std::size_t pixels) {
    if (!is_pointwise(w.params_)) throw std::invalid_argument("pointwise_pixels: not a 1x1 convolution");
    const ConvView view = w.view(input, residual, output);
    auto* context = const_cast<ConvView*>(&view);
    const std::size_t panels = w.panels_.size();
    const bool wide = w.isa_ == KernelIsa::avx512;
    if (w.panels_outer_)
        (wide ? avx512::run_panels_outer : avx2::run_panels_outer)(context, 0, 0, panels, pixels);
    else
        (wide ? avx512::run_pixels_outer : avx2::run_pixels_outer)(context, 0, 0, pixels, panels);
}

}  // namespace zv::tflite
