#include "scripts/head_module/resting_face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace zv {
namespace {

// A closed mouth 0.30 of the jaw wide; talk narrows it as it opens (to 0.89 of that at a mouth
// aspect ratio of 0.6).
constexpr double kClosed = 0.30;
double talking_width(double mar) { return kClosed * (1 - 0.18 * mar); }

struct Face {
    RestingFacePtr rest = std::make_shared<RestingFace>();
    std::mt19937 random{7};
    // One frame, with a detector's jitter of about 0.03 in the mouth aspect ratio.
    void frame(double width, double mar, bool clear = true, bool wide = false) {
        std::uniform_real_distribution<double> shake(-0.03, 0.03);
        rest = rest->with(width, std::max(0.0, mar + shake(random)), clear, wide);
    }
    void still(int frames) {
        for (int i = 0; i < frames; ++i) frame(kClosed, 0.03);
    }
    // Syllables of 3 to 8 frames opening the mouth to 0.2-0.6, now and then a pause of 2-5 frames.
    void talk(int frames) {
        std::uniform_int_distribution<int> length(3, 8), pause(0, 3);
        std::uniform_real_distribution<double> peak(0.2, 0.6);
        for (int done = 0; done < frames;) {
            const int n = length(random);
            const double top = peak(random);
            for (int k = 1; k <= n; ++k, ++done) {
                const double mar = top * std::sin(M_PI * k / (n + 1));
                frame(talking_width(mar), mar);
            }
            if (pause(random) == 0) {
                const int p = pause(random) + 2;
                still(p);
                done += p;
            }
        }
    }
};

TEST(RestingFace, IsLearnedFromStillClosedFramesAndMinutesOfTalkLeaveIt) {
    Face face;
    EXPECT_FALSE(face.rest->mouth_width_ratio());
    face.still(RestingFace::STILL_FRAMES - 1);
    EXPECT_EQ(face.rest->frames(), 0u);  // not yet still for long enough
    face.still(RestingFace::LEARNED);
    ASSERT_TRUE(face.rest->known());
    EXPECT_FLOAT_EQ(*face.rest->mouth_width_ratio(), kClosed);

    // Three minutes of talk, and the rest is still the closed mouth: talk narrows it to 0.89-0.97
    // of that, and a rest learned from it would make a closed mouth a smile.
    face.talk(30 * 180);
    EXPECT_GT(*face.rest->mouth_width_ratio(), 0.99 * kClosed);

    // A mouth not seen clearly teaches nothing either.
    for (int i = 0; i < 200; ++i) face.frame(0.4, 0.03, false);
    EXPECT_LT(*face.rest->mouth_width_ratio(), 1.01 * kClosed);
    EXPECT_FALSE(face.rest->mouth_still());
}

// Whether a wide mouth is held (a smile) after each way of coming to it.
TEST(RestingFace, AWideMouthIsHeldOnlyWhenItCameCalmAndStaysStill) {
    struct Row {
        const char* what;
        std::function<void(Face&)> before;  // after 2 s of a still face
        bool held;
    };
    auto smile_comes = [](Face& f) {
        // It parts the lips as it widens, over three frames.
        for (double mar : {0.1, 0.2, 0.3}) f.frame(0.4, mar, true, true);
    };
    auto smile_held = [](Face& f, int frames) {
        for (int i = 0; i < frames; ++i) f.frame(0.4, 0.3, true, true);
    };
    const Row rows[] = {
        {"a smile from a still face, held a third of a second",
         [&](Face& f) { smile_comes(f), smile_held(f, 10); }, true},
        {"a smile held after talk and 2 s of a still face",
         [&](Face& f) { f.talk(300), f.still(60), smile_comes(f), smile_held(f, 10); }, true},
        {"a smile right after talk",
         [&](Face& f) { f.talk(300), smile_comes(f), smile_held(f, 10); }, false},
        {"talk while smiling, then a pause of 0.7 s",
         [&](Face& f) {
             for (int i = 0; i < 90; ++i) f.frame(0.4, 0.3 + 0.3 * std::abs(std::sin(i * 0.9)), true, true);
             smile_held(f, 21);
         },
         false},
        {"a laugh at 4 a second",
         [&](Face& f) {
             for (int i = 0; i < 60; ++i) f.frame(0.4, 0.3 + 0.4 * std::max(0.0, std::sin(i * 2 * M_PI / 7.5)), true, true);
         },
         false},
        {"a smile not seen clearly in its last frame",
         [&](Face& f) { smile_comes(f), smile_held(f, 10), f.frame(0.4, 0.3, false, true); }, false},
    };
    for (const Row& row : rows) {
        Face face;
        face.still(60);
        row.before(face);
        EXPECT_EQ(face.rest->held_wide(), row.held) << row.what;
    }
}

}  // namespace
}  // namespace zv
