#include "scripts/tools/tflite/conv.h"

#include <gtest/gtest.h>
#include <pthreadpool.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "tests/tools/tflite/vector_isas.h"

namespace {

using zv::tflite::ConvParams;

// The fused operators computed one output value at a time, in double.
std::vector<float> reference(const ConvParams& p, const std::vector<float>& in,
                             const std::vector<float>& filter, const std::vector<float>& bias,
                             const std::vector<float>& residual, const std::vector<float>& slope) {
    using std::size_t;
    std::vector<float> out(static_cast<size_t>(p.out_height) * p.out_width * p.out_channels);
    auto input = [&](int iy, int ix, int c) { return in[(size_t(iy) * p.in_width + ix) * p.in_channels + c]; };
    auto weight = [&](int o, int ky, int kx, int c) {
        return filter[((size_t(o) * p.kernel_height + ky) * p.kernel_width + kx) * p.in_channels + c];
    };
    for (int oy = 0; oy < p.out_height; ++oy)
        for (int ox = 0; ox < p.out_width; ++ox)
            for (int o = 0; o < p.out_channels; ++o) {
                double acc = bias[o];
                for (int ky = 0; ky < p.kernel_height; ++ky)
                    for (int kx = 0; kx < p.kernel_width; ++kx) {
                        const int iy = oy * p.stride_height - p.pad_top + ky;
                        const int ix = ox * p.stride_width - p.pad_left + kx;
                        if (iy < 0 || iy >= p.in_height || ix < 0 || ix >= p.in_width) continue;
                        for (int c = 0; c < p.in_channels; ++c)
                            acc += double{input(iy, ix, c)} * weight(o, ky, kx, c);
                    }
                const size_t at = (size_t(oy) * p.out_width + ox) * p.out_channels + o;
                double v = std::clamp(acc, double{p.out_min}, double{p.out_max});
                if (p.residual) v = std::clamp(v + residual[at], double{p.sum_min}, double{p.sum_max});
                if (p.prelu && v < 0) v *= slope[o];
                out[at] = static_cast<float>(v);
            }
    return out;
}

// Shapes where the pixel tiles, the channel panels and the image edges meet: pixel counts that
// leave a partial tile (and fewer pixels than one tile), that split into blocks and tiles of
// unequal sizes (49, 73), output channels that leave a partial
// panel and a partial vector (in a three-vector panel on AVX2: 20, 67, 130), strides 1 and 2, filters of one to 25 taps with SAME-style and
// one-sided padding (so filter rows that lie inside the image and rows that do not), both loop
// orders, and each epilogue. 24 output channels run as pixel pairs on AVX-512: odd pixel counts
// (a last pixel paired with the one before it, a single pixel), pairs that cross a row end, and
// neighbours that are not evenly spaced in the input (stride and padding).
TEST(ConvKernel, MatchesDirectComputation) {
    constexpr float kInf = 1e30f;
    const struct {
        int h, w, c, n, kh, kw, s, pad_top, pad_left, out_h, out_w;
        float lo, hi;
        bool residual, prelu;
    } cases[] = {
        {7, 9, 24, 40, 1, 1, 1, 0, 0, 7, 9, -kInf, kInf, false, false},
        {5, 5, 17, 67, 1, 1, 1, 0, 0, 5, 5, 0, 6, true, false},
        {1, 3, 33, 5, 1, 1, 1, 0, 0, 1, 3, -kInf, kInf, true, true},
        {11, 13, 3, 24, 3, 3, 2, 0, 1, 6, 7, 0, 6, false, false},
        {9, 10, 3, 32, 5, 5, 2, 1, 2, 5, 5, -kInf, kInf, false, true},
        {2, 2, 20, 9, 2, 2, 1, 0, 0, 1, 1, -kInf, kInf, false, false},
        {6, 8, 8, 1, 3, 3, 1, 1, 1, 6, 8, -1, 1, false, false},
        {4, 6, 48, 130, 1, 1, 1, 0, 0, 4, 6, -kInf, kInf, true, true},
        {7, 7, 40, 56, 1, 1, 1, 0, 0, 7, 7, 0, 6, true, false},
        {1, 73, 16, 20, 1, 1, 1, 0, 0, 1, 73, -kInf, kInf, false, true},
        // Weights too large to stay cached: each panel runs over all pixels.
        {5, 6, 300, 130, 1, 1, 1, 0, 0, 5, 6, -kInf, kInf, true, false},
        {7, 7, 300, 130, 1, 1, 1, 0, 0, 7, 7, -kInf, kInf, false, false},
        {5, 7, 64, 24, 1, 1, 1, 0, 0, 5, 7, 0, 6, true, false},
        {1, 1, 16, 24, 1, 1, 1, 0, 0, 1, 1, -kInf, kInf, true, true},
        {1, 3, 9, 24, 1, 1, 1, 0, 0, 1, 3, -kInf, kInf, true, true},
        {16, 16, 3, 24, 3, 3, 2, 0, 0, 8, 8, 0, 6, false, true},
        {15, 17, 3, 24, 3, 3, 2, 1, 1, 8, 9, -kInf, kInf, true, false},
        {5, 5, 1400, 24, 1, 1, 1, 0, 0, 5, 5, -kInf, kInf, true, true},
        // A 1x1 filter padded after the input only: not a plain matrix product.
        {4, 5, 8, 16, 1, 1, 1, 0, 0, 5, 6, -kInf, kInf, false, false},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1, 1);
    auto pool = pthreadpool_create(2);
    for (const auto& c : cases) {
        ConvParams p;
        p.in_height = c.h, p.in_width = c.w, p.in_channels = c.c, p.out_channels = c.n;
        p.kernel_height = c.kh, p.kernel_width = c.kw, p.stride_height = p.stride_width = c.s;
        p.pad_top = c.pad_top, p.pad_left = c.pad_left, p.out_height = c.out_h, p.out_width = c.out_w;
        p.out_min = c.lo, p.out_max = c.hi;
        p.residual = c.residual, p.sum_min = -0.5f, p.sum_max = kInf;
        p.prelu = c.prelu;
        std::vector<float> in(static_cast<std::size_t>(c.h) * c.w * c.c),
            filter(static_cast<std::size_t>(c.n) * c.kh * c.kw * c.c), bias(c.n),
            residual(static_cast<std::size_t>(c.out_h) * c.out_w * c.n), slope(c.n);
        for (auto* v : {&in, &filter, &bias, &residual, &slope})
            for (auto& x : *v) x = dist(rng);
        const auto want = reference(p, in, filter, bias, residual, slope);
        for (const auto isa : zv::test::vector_isas()) {
            const zv::tflite::PackedConv packed(p, filter.data(), bias.data(), slope.data(), isa);
            for (auto* threads : {static_cast<pthreadpool_t>(nullptr), pool}) {
                // Guard values around the output catch writes outside it.
                std::vector<float> out(want.size() + 32, 12345.0f);
                zv::tflite::conv2d(packed, in.data(), residual.data(), out.data() + 16, threads);
                for (std::size_t i = 0; i < want.size(); ++i)
                    ASSERT_NEAR(out[i + 16], want[i], 1e-5f * (1 + c.c * c.kh * c.kw / 16.0f))
                        << c.h << "x" << c.w << "x" << c.c << " -> " << c.n << " k" << c.kh << "x"
                        << c.kw << " s" << c.s << " isa " << static_cast<int>(isa) << " at " << i;
                auto untouched = [](float v) { return v == 12345.0f; };
                EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 16, untouched));
                EXPECT_TRUE(std::all_of(out.end() - 16, out.end(), untouched));
            }
        }
    }
    pthreadpool_destroy(pool);
}

// A run of pixels is a 1x1 convolution's input only without padding on any side: padding after
// the input would have it read past the pixels it is given.
TEST(ConvKernel, PixelRunsTakeOnlyUnpaddedPointwiseConvolutions) {
    if (zv::test::vector_isas().empty()) GTEST_SKIP() << "no AVX2 on this processor";
    const auto isa = zv::test::vector_isas().back();
    ConvParams p;
    p.in_height = 2, p.in_width = 3, p.in_channels = 4, p.out_channels = 8;
    p.out_min = -1e30f, p.out_max = 1e30f;
    const std::vector<float> filter(32, 0.5f), in(2 * 3 * 4, 1.0f);
    std::vector<float> out(3 * 4 * 8);
    for (const auto& [out_h, out_w, top] : {std::tuple{2, 3, 0}, {3, 3, 0}, {2, 4, 0}, {3, 3, 1}}) {
        p.out_height = out_h, p.out_width = out_w, p.pad_top = top;
        const zv::tflite::PackedConv packed(p, filter.data(), nullptr, nullptr, isa);
        if (out_h == 2 && out_w == 3) {
            zv::tflite::pointwise_pixels(packed, in.data(), nullptr, out.data(), 6);
            EXPECT_EQ(out[0], 2.0f);
        } else {
            EXPECT_THROW(zv::tflite::pointwise_pixels(packed, in.data(), nullptr, out.data(), 6), std::invalid_argument)
                << out_h << "x" << out_w << " top " << top;
        }
    }
}

}  // namespace
