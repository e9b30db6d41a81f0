/*
 * Compares a FusedBlock with the separate calls it stands for: an optional 1x1 expansion, a
 * depthwise convolution and a 1x1 projection. For each case and instruction set the layers first
 * run one after the other through full-size intermediate buffers to give the wanted output. Then a
 * block built from the same weights runs with one thread and with two, and has to give equal
 * floats. The weights are drawn once per case, so both sides and every instruction set see the
 * same numbers.
 */
#include "scripts/tools/tflite/block.h"

#include <gtest/gtest.h>
#include <pthreadpool.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/tools/tflite/vector_isas.h"

namespace {

using zv::tflite::ConvParams;
using zv::tflite::DepthwiseParams;
using zv::tflite::PackedConv;

// Input and output sizes are equal, and filter size, stride and padding stay at the ConvParams
// defaults. The limits lo and hi clamp the output, so 0 and 6 give a RELU6.
ConvParams pointwise(int height, int width, int in, int out, float lo, float hi) {
    ConvParams p;
    p.in_height = p.out_height = height;
    p.in_width = p.out_width = width;
    p.in_channels = in, p.out_channels = out;
    p.out_min = lo, p.out_max = hi;
    return p;
}

// Draws from the caller's generator, so the values depend on the order of the calls.
std::vector<float> random_values(std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> dist(-1, 1);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// Row by row, the block computes exactly what its three layers compute one after the other:
// with and without an expansion, strides 1 and 2, 3x3 and 5x5 filters, padding on all sides
// and on the far sides only, widths and channel counts that leave partial tiles and vectors,
// the projection's residual and PRELU, and rows shared out over two threads.
TEST(FusedBlock, EqualsItsLayersOneAfterTheOther) {
    // Far-side padding is not stored but follows from the output size. In the second row the last
    // window starts at input row 4 * 2 - 1 = 7 and covers rows 7 to 11 of an image that ends at
    // row 9.
    const struct {
        bool expand;
        int h, w, in, channels, out, kernel, stride, pad_top, pad_left, out_h, out_w;
        bool residual, prelu;
    } cases[] = {
        {true, 9, 11, 5, 24, 7, 3, 1, 1, 1, 9, 11, true, false},
        {true, 10, 13, 8, 40, 19, 5, 2, 1, 2, 5, 7, false, true},
        {false, 7, 6, 17, 17, 33, 5, 1, 2, 2, 7, 6, false, false},
        {false, 8, 9, 20, 20, 20, 3, 2, 0, 0, 4, 4, true, true},
    };
    std::mt19937 rng(17);
    auto pool = pthreadpool_create(2);
    for (const auto& c : cases) {
        DepthwiseParams d;
        d.in_height = c.h, d.in_width = c.w, d.channels = c.channels;
        d.out_height = c.out_h, d.out_width = c.out_w, d.kernel = c.kernel, d.stride = c.stride;
        d.pad_top = c.pad_top, d.pad_left = c.pad_left, d.out_min = 0, d.out_max = 6;
        // Built for every case, but used only with an expansion. In the rows without one, in
        // equals channels.
        const ConvParams e = pointwise(c.h, c.w, c.in, c.channels, 0, 6);
        ConvParams pr = pointwise(c.out_h, c.out_w, c.channels, c.out, -1e30f, 1e30f);
        // With a residual the sum has its own limits, here a floor of -2, apart from the
        // projection's out_min and out_max.
        pr.residual = c.residual, pr.sum_min = -2, pr.sum_max = 1e30f, pr.prelu = c.prelu;
        const auto input = random_values(static_cast<std::size_t>(c.h) * c.w * (c.expand ? c.in : c.channels), rng);
        const auto e_filter = random_values(static_cast<std::size_t>(c.in) * c.channels, rng);
        const auto e_bias = random_values(c.channels, rng);
        const auto d_filter = random_values(static_cast<std::size_t>(c.kernel) * c.kernel * c.channels, rng);
        const auto d_bias = random_values(c.channels, rng);
        const auto p_filter = random_values(static_cast<std::size_t>(c.channels) * c.out, rng);
        const auto p_bias = random_values(c.out, rng);
        const auto slope = random_values(c.out, rng);
        const auto residual = random_values(static_cast<std::size_t>(c.out_h) * c.out_w * c.out, rng);
        // Where vector_isas() is empty, this loop compares nothing.
        for (const auto isa : zv::test::vector_isas()) {
            const PackedConv expand(e, e_filter.data(), e_bias.data(), nullptr, isa);
            const PackedConv project(pr, p_filter.data(), p_bias.data(), slope.data(), isa);
            std::vector<float> expanded(static_cast<std::size_t>(c.h) * c.w * c.channels);
            std::vector<float> filtered(static_cast<std::size_t>(c.out_h) * c.out_w * c.channels);
            std::vector<float> want(residual.size());
            // Without an expansion the depthwise layer reads the block's input directly.
            const float* dw_input = input.data();
            if (c.expand) {
                zv::tflite::conv2d(expand, input.data(), nullptr, expanded.data(), nullptr);
                dw_input = expanded.data();
            }
            zv::tflite::depthwise_conv(d, dw_input, d_filter.data(), d_bias.data(), filtered.data(),
                                       nullptr, isa);
            zv::tflite::conv2d(project, filtered.data(), residual.data(), want.data(), nullptr);
            for (int threads : {1, 2}) {
                // The block takes its convolutions as unique pointers, so it gets newly packed
                // ones instead of expand and project above. A null first pointer stands for no
                // expansion.
                const zv::tflite::FusedBlock block(
                    c.expand ? std::make_unique<PackedConv>(e, e_filter.data(), e_bias.data(), nullptr, isa)
                             : nullptr,
                    d, d_filter.data(), d_bias.data(),
                    std::make_unique<PackedConv>(pr, p_filter.data(), p_bias.data(), slope.data(), isa),
                    isa, threads);
                // The 16 extra values give a stray vector write somewhere to land; the first of
                // them is checked below.
                std::vector<float> got(want.size() + 16, 777.0f);
                // The pool is passed only to the block that was built for two threads.
                block.run(input.data(), residual.data(), got.data(), threads > 1 ? pool : nullptr);
                // Exact equality is wanted, not closeness: fusing may change the order of the rows
                // but not the arithmetic behind a value.
                for (std::size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(got[i], want[i]) << "case " << &c - cases << " isa " << static_cast<int>(isa)
                                               << " threads " << threads << " at " << i;
                EXPECT_EQ(got[want.size()], 777.0f) << "wrote past the end";
            }
        }
    }
    pthreadpool_destroy(pool);
}

}  // namespace
