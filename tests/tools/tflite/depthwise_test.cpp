/*
 * Checks depthwise_conv() against a plain loop in double over output rows, columns and channels.
 * Each case derives its output size and padding from the SAME or VALID rule, draws random input,
 * weights and bias, and computes the reference once. The kernel then runs for each instruction
 * set, without a pool and with one of two threads, into a buffer with guard values on both sides.
 */
#include "scripts/tools/tflite/depthwise.h"

#include <gtest/gtest.h>
#include <pthreadpool.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/tools/tflite/vector_isas.h"


namespace {

using zv::tflite::DepthwiseParams;

// Zero padding, one filter per channel, in double.
std::vector<float> reference(const DepthwiseParams& p, const std::vector<float>& in,
                             const std::vector<float>& w, const std::vector<float>& b) {
    // The arrays are laid out row by row with the channels innermost; the filter has the same
    // layout, with kernel * kernel positions.
    std::vector<float> out(static_cast<std::size_t>(p.out_height) * p.out_width * p.channels);
    for (int oy = 0; oy < p.out_height; ++oy)
        for (int ox = 0; ox < p.out_width; ++ox)
            for (int c = 0; c < p.channels; ++c) {
                double acc = b[c];
                for (int ky = 0; ky < p.kernel; ++ky)
                    for (int kx = 0; kx < p.kernel; ++kx) {
                        // Position in the input under this filter tap. With pad_top 2, output row
                        // 0 and ky 0 give row -2, which the check below skips; skipping a tap
                        // equals reading a zero there.
                        const int iy = oy * p.stride - p.pad_top + ky;
                        const int ix = ox * p.stride - p.pad_left + kx;
                        if (iy < 0 || iy >= p.in_height || ix < 0 || ix >= p.in_width) continue;
                        acc += static_cast<double>(in[(iy * p.in_width + ix) * p.channels + c]) *
                               w[(ky * p.kernel + kx) * p.channels + c];
                    }
                // The limits apply to the finished sum, bias included, not to partial sums.
                out[(oy * p.out_width + ox) * p.channels + c] = static_cast<float>(
                    std::clamp(acc, static_cast<double>(p.out_min), static_cast<double>(p.out_max)));
            }
    return out;
}

// Shapes where the register blocks, the image edges and the channel tail meet: images narrower
// than the filter, widths that leave every remainder after the blocks of each instruction set
// (12 / 8 pixels with AVX-512, 5 / 3 with AVX2, then 8, 4, 2, 1), blocks that reach into the
// padding on both sides, channel counts that are not a multiple of the vector width, padding on
// one side only (VALID / odd SAME).
TEST(DepthwiseKernel, MatchesDirectConvolution) {
    // The columns are height, width, channels, filter size and stride. In the row 3x2 with a 5x5
    // filter every window hangs over the image on both sides.
    const struct {
        int h, w, c, k, s;
        bool same;
        float lo, hi;
    } cases[] = {
        {9, 23, 32, 5, 1, true, -1e30f, 1e30f},  {10, 21, 20, 5, 2, true, 0, 6},
        {7, 7, 40, 3, 1, true, 0, 6},            {8, 13, 3, 3, 2, true, -1, 1},
        {3, 2, 17, 5, 1, true, 0, 1e30f},        {12, 19, 24, 5, 1, false, -1e30f, 1e30f},
        {11, 12, 48, 3, 2, false, 0, 6},         {1, 1, 16, 5, 2, true, -1e30f, 1e30f},
        {5, 29, 16, 3, 1, true, -1e30f, 1e30f},  {4, 35, 40, 5, 1, true, 0, 6},
        {6, 33, 24, 5, 2, true, -1, 1},          {5, 40, 9, 3, 1, false, 0, 1e30f},
        {3, 27, 48, 3, 2, true, 0, 6},           {4, 11, 33, 5, 1, true, -1e30f, 1e30f},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1, 1);
    auto pool = pthreadpool_create(2);
    for (const auto& c : cases) {
        DepthwiseParams p;
        p.in_height = c.h, p.in_width = c.w, p.channels = c.c, p.kernel = c.k, p.stride = c.s;
        p.out_min = c.lo, p.out_max = c.hi;
        if (c.same) {
            // SAME gives the input size divided by the stride, rounded up: height 10 with stride 2
            // gives 5.
            p.out_height = (c.h + c.s - 1) / c.s, p.out_width = (c.w + c.s - 1) / c.s;
            // For height 10, filter 5 and stride 2 the total padding is 4 * 2 + 5 - 10 = 3.
            // Halving rounds down, so 1 row goes above and the other 2 fall below. The max keeps
            // the total from going below zero.
            p.pad_top = std::max((p.out_height - 1) * c.s + c.k - c.h, 0) / 2;
            p.pad_left = std::max((p.out_width - 1) * c.s + c.k - c.w, 0) / 2;
        } else {
            // VALID keeps the windows inside the image and leaves the padding at its default.
            // Width 12 with filter 3 and stride 2 gives 5 columns; the last window covers columns
            // 8 to 10, so column 11 is not read.
            p.out_height = (c.h - c.k) / c.s + 1, p.out_width = (c.w - c.k) / c.s + 1;
        }
        std::vector<float> in(static_cast<std::size_t>(c.h) * c.w * c.c), w(c.k * c.k * c.c), b(c.c);
        for (auto* v : {&in, &w, &b})
            for (auto& x : *v) x = dist(rng);
        // Computed once per case, so all instruction sets and both thread settings are held to the
        // same values.
        const auto want = reference(p, in, w, b);
        for (const auto isa : zv::test::vector_isas())
            for (auto* threads : {static_cast<pthreadpool_t>(nullptr), pool}) {
                // Guard values around the output catch writes outside it.
                std::vector<float> out(want.size() + 32, 12345.0f);
                // The output starts after 16 guard values, which leaves 16 more behind it.
                zv::tflite::depthwise_conv(p, in.data(), w.data(), b.data(), out.data() + 16,
                                           threads, isa);
                // The tolerance can be absolute because the sums are small: at most 25 products
                // and a bias, each no larger than 1 in size.
                for (std::size_t i = 0; i < want.size(); ++i)
                    ASSERT_NEAR(out[i + 16], want[i], 1e-5)
                        << c.h << "x" << c.w << "x" << c.c << " k" << c.k << " s" << c.s
                        << " isa " << static_cast<int>(isa) << " at " << i;
                // The front guard catches writes before the first pixel, the one below catches
                // writes after the last.
                EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 16,
                                        [](float v) { return v == 12345.0f; }));
                EXPECT_TRUE(std::all_of(out.end() - 16, out.end(), [](float v) { return v == 12345.0f; }));
            }
    }
    pthreadpool_destroy(pool);
}

}  // namespace
