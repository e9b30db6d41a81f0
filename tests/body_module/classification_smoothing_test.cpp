/*
 * Feeds sequences of classification results, oldest first, through a smoother and checks the
 * averaged score of each class. The newest result weighs 1 and each older one 0.7 times the one
 * after it, over ten results at most. The smoother keeps its window between calls, so each
 * sequence needs a fresh one.
 */
#include "scripts/body_module/classification/classification_smoothing.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// Every call of a sequence, then the expected output of the last one, compared to the bit.
struct SmoothingCase {
    const char* what;
    std::vector<ClassificationResult> calls;
    SmoothedClassification expected;
};

std::vector<ClassificationResult> repeat(const ClassificationResult& r, int n) { return std::vector(n, r); }

// Calls in b come after those in a, so b holds the newer results.
std::vector<ClassificationResult> then(std::vector<ClassificationResult> a, const std::vector<ClassificationResult>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EMASmoothing, WeightedAverageOfTheLastTenResults) {
    const std::vector<SmoothingCase> cases = {
        {"one result", {{{"A", 8}, {"B", 2}}}, {{"A", 8.0}, {"B", 2.0}}},
        {"a class missing from an older result counts 0 there", {{{"A", 10}}, {{"B", 10}}},
         {{"A", 7.0 / 1.7}, {"B", 10.0 / 1.7}}},
        // Rounding of the step-by-step sums decides a comparison with a threshold of 7.
        {"7 in ten results", repeat({{"A", 7}}, 10), {{"A", 7.000000000000001}}},
        {"7 in two results", repeat({{"A", 7}}, 2), {{"A", 6.999999999999999}}},
        {"6 in ten results", repeat({{"A", 6}}, 10), {{"A", 6.0}}},
        {"only the ten newest count", then({{{"old", 10}}}, repeat({{"A", 3}}, 10)), {{"A", 3.0}}},
        {"an empty first result", {{}}, {}},
        {"an empty newest result", {{{"A", 10}}, {}}, {{"A", 7.0 / 1.7}}},
    };
    for (const auto& c : cases) {
        EMASmoothing smoother;
        SmoothedClassification out;
        for (const auto& call : c.calls) out = smoother(call);
        EXPECT_EQ(out, c.expected) << c.what;
        EXPECT_LE(smoother.window_data.size(), 10u) << c.what;
    }
}

TEST(EMASmoothing, ClassMissingOnlyFromTheNewestOfTenStays) {
    EMASmoothing smoother;
    for (int i = 0; i < 9; ++i) smoother({{"A", 10}});
    const SmoothedClassification out = smoother({{"B", 1}});
    // Sums run from the newest result to the oldest, multiplying the weight step by step, because
    // the exact comparison below depends on rounding. A is 0 in the newest and 10 in nine older
    // ones: about 22.39 / 3.24 = 6.91.
    double top = 0, bottom = 0, w = 1;
    for (int i = 0; i < 10; ++i, w *= 0.7) {
        top += w * (i == 0 ? 0.0 : 10.0);
        bottom += w;
    }
    // Stops here if A was dropped, since at() would throw.
    ASSERT_TRUE(out.count("A"));
    EXPECT_EQ(out.at("A"), top / bottom);
    EXPECT_NEAR(out.at("A"), 6.91, 0.01);
    // The newest result sits at the front of the window.
    EXPECT_EQ(smoother.window_data.front(), (ClassificationResult{{"B", 1}}));
}

}  // namespace
}  // namespace zv
