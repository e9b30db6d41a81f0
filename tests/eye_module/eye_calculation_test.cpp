#include "scripts/eye_module/eye_calculation.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

class Gaze2Screen : public ::testing::Test {
protected:
    void SetUp() override {
        // screen 30 x 20 cm, camera_h 2, ys_calibrate -3.4, distance_bias 10, x coefficients 0.5,
        // x_bias 1, x_r_y 0.02, y coefficient 0.5, y_x 0.01
        set_data_folder((test::fixtures_dir() / "gesture_events").string());
        recording->screen = {1600, 1000};
    }
    std::shared_ptr<platform::RecordingOS> recording = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{recording};
};

TEST_F(Gaze2Screen, WorkedExamples) {
    struct Case {
        gaze2screen::Vec3 nose, gaze;
        double t_x, t_y;  // intersection before correction
        double xc, yc, xs, ys, xp, yp, xper, yper;
    };
    const Case cases[] = {
        {{60, 2, -3}, {0.1, -0.17, 0.5}, 12, -20, 7, -11.4, 8, 6, 426.6666667, 300, 0.2666667, 0.3},
        {{60, -2, -3}, {-0.1, -0.17, 0.5}, -12, -20, -0.2, -10.04, 15.2, 4.64, 810.6666667, 232, 0.5066667, 0.232},
    };
    const gaze2screen g(Config{});
    EXPECT_EQ(g.monitor_width, 1600);
    EXPECT_EQ(g.monitor_height, 1000);
    for (const auto& c : cases) {
        const auto nose = g.nose_process(c.nose);
        const auto gaze = g.gaze_process(c.gaze);
        EXPECT_EQ(nose[2], 50);
        EXPECT_EQ(gaze[2], -0.5);
        auto [xc, yc] = g.point2screen(nose, gaze);
        EXPECT_NEAR(xc, c.xc, 1e-9);
        EXPECT_NEAR(yc, c.yc, 1e-9);
        auto [xs, ys] = g.convert2screen(xc, yc);
        EXPECT_NEAR(xs, c.xs, 1e-9);
        EXPECT_NEAR(ys, c.ys, 1e-9);
        auto [xp, yp] = g.convert2pixel(xs, ys);
        EXPECT_NEAR(xp, c.xp, 1e-6);
        EXPECT_NEAR(yp, c.yp, 1e-9);
        auto [xper, yper] = g.get_coor(c.gaze, c.nose);  // gaze first
        EXPECT_NEAR(xper, c.xper, 1e-7);
        EXPECT_NEAR(yper, c.yper, 1e-9);
    }
}

TEST_F(Gaze2Screen, BranchesAndOffScreenPoints) {
    const gaze2screen g(Config{}, 1600, 1000);
    // x exactly 0 takes the x >= 0 side: x' is the bias alone, and y uses |x'|.
    auto [x0, y0] = g.point2screen({0, -3, 50}, {0, -0.17, -0.5});
    EXPECT_EQ(x0, 1.0);
    EXPECT_NEAR(y0, -20 * 0.5 + 0.01 * 1.0 * -20, 1e-12);
    // A gaze far to the side lands beside the screen, unclamped.
    auto [xper, yper] = g.get_coor({1.0, -0.17, 0.5}, {60, 2, -3});
    EXPECT_LT(xper, 0.0);
    EXPECT_NEAR(yper, 0.75, 1e-9);  // the vertical correction grows with |x'| = 52
    EXPECT_THROW(g.get_coor({0.1, 0.2}, {60, 2, -3}), ValueError);
}

TEST_F(Gaze2Screen, MissingSettingFailsTheBuild) {
    Config().get_data("modules/eye").as_dict().erase(Value("x_bias"));
    EXPECT_THROW(gaze2screen(Config{}), KeyError);
}

}  // namespace
}  // namespace zv
