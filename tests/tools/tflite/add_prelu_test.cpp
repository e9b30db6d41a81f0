#include "scripts/tools/tflite/add_prelu.h"

#include <gtest/gtest.h>
#include <pthreadpool.h>

#include <random>
#include <vector>

#include "tests/tools/tflite/vector_isas.h"

namespace {

using zv::tflite::KernelIsa;

// Same operations as ADD then PRELU, so the results are equal to the bit; channel counts with
// and without a partial last vector, one pixel and many (shared out over two threads).
TEST(AddPrelu, EqualsAddThenPrelu) {
    std::vector<KernelIsa> isas = zv::test::vector_isas();
    isas.push_back(KernelIsa::none);
    auto pool = pthreadpool_create(2);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-2, 2);
    for (const auto& [pixels, channels] : {std::pair<std::size_t, std::size_t>{1, 3}, {37, 20},
                                          {300, 32}, {5, 1152}}) {
        std::vector<float> a(pixels * channels), b(a.size()), slope(channels);
        for (auto* v : {&a, &b, &slope})
            for (auto& x : *v) x = dist(rng);
        for (const auto isa : isas)
            for (auto* threads : {static_cast<pthreadpool_t>(nullptr), pool}) {
                std::vector<float> out(a.size() + 16, 777.0f);
                zv::tflite::add_prelu(a.data(), b.data(), slope.data(), out.data(), pixels,
                                      channels, threads, isa);
                for (std::size_t i = 0; i < a.size(); ++i) {
                    const float sum = a[i] + b[i];
                    ASSERT_EQ(out[i], sum < 0 ? sum * slope[i % channels] : sum)
                        << pixels << "x" << channels << " isa " << static_cast<int>(isa) << " at " << i;
                }
                EXPECT_EQ(out[a.size()], 777.0f) << "wrote past the end";
            }
    }
    pthreadpool_destroy(pool);
}

}  // namespace
