// The whole program on real pixels: a recording of a hand stands in for the webcam, the shipped
// data files are loaded, and the hand-mouse mode moves the real X cursor while the preview
// window shows the mode and the area of interest.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "scripts/zelvora_api.h"
#include "tests/app/app_display.h"
#include "tests/support/data_folder.h"
#include "tests/support/hand_video.h"
#include "tests/support/video_camera.h"
#include "tests/support/x11_input_state.h"

namespace {

class HandMouseEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override {
        use_shipped_data();
    }
};

}  // namespace

TEST_F(HandMouseEndToEnd, CursorFollowsTheHandAndThePreviewShowsModeAndArea) {
    const std::filesystem::path recording = folder.path() / "hand.avi";
    ASSERT_TRUE(zv::test::write_hand_video(recording, 10));
    zv::test::InputState input;
    ASSERT_TRUE(input.ok());
    zv::test::VideoCamera camera(recording, 10, /*loop=*/false, /*paused=*/true);

    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    std::vector<zv::test::ScreenPoint> trail;
    const zv::test::RecordingRun run = zv::test::run_recording(camera, [&] { trail.push_back(input.pointer()); });
    ASSERT_GT(trail.size(), 10u) << run.printed;

    // handSrc.jpg goes right, then handDst.jpg comes back: the cursor does the same. Frames the
    // loop was too slow for are skipped, which keeps the order.
    const auto turn = std::max_element(trail.begin(), trail.end(),
                                       [](const zv::test::ScreenPoint& a, const zv::test::ScreenPoint& b) { return a.x < b.x; });
    EXPECT_GT(turn->x - trail.front().x, 300) << trail.front().x << " -> " << turn->x;
    EXPECT_GT(turn->x - trail.back().x, 150) << turn->x << " -> " << trail.back().x;
    constexpr int jitter = 2;
    for (auto p = trail.begin() + 1; p != trail.end(); ++p) {
        if (p <= turn)
            EXPECT_GE(p->x, (p - 1)->x - jitter) << "frame " << p - trail.begin();
        else
            EXPECT_LE(p->x, (p - 1)->x + jitter) << "frame " << p - trail.begin();
        EXPECT_TRUE(p->y > 0 && p->y < 767) << p->y;
    }

    // The last frame is still on show. The mode's name at the top left, over the plain
    // background of the recording:
    const cv::Mat screen = zv::test::preview_image(folder.path());
    ASSERT_EQ(screen.size(), cv::Size(640, 480));
    const cv::Rect corner(0, 0, 240, 60);
    cv::Mat expected(corner.size(), CV_8UC3, cv::Scalar(200, 200, 200));
    zv::ActiveModeNameElement name;
    name.update(zv::Value::dict({{"name", "hand_mouse"}}));
    name.update_display(expected);
    cv::Mat diff;
    cv::absdiff(screen(corner), expected, diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 8) << "the top left corner does not show \"hand_mouse\"";

    // and the area of interest of the hand's palm-height level: a blue rectangle centred in the
    // frame, as high as one of the configured spacing levels.
    cv::Mat blue;
    cv::inRange(screen, cv::Scalar(180, 0, 0), cv::Scalar(255, 80, 80), blue);
    ASSERT_GT(cv::countNonZero(blue), 0);
    const cv::Rect box = cv::boundingRect(blue);
    EXPECT_NEAR(box.x + box.width / 2.0, 320, 2);
    EXPECT_NEAR(box.y + box.height / 2.0, 240, 2);
    EXPECT_NEAR(box.width * 3, box.height * 4, 8);  // a 4:3 screen over a 4:3 camera
    bool level_height = false;
    for (const zv::Value& level : zv::Config().get_data("handlers/aoi/spacing_levels").items())
        level_height = level_height || std::abs(box.height - level.as_float() * 480) <= 2;
    EXPECT_TRUE(level_height) << box.height;

    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(camera.released(), 1);
}
