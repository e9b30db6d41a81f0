// The whole program on real pixels in a shipped body mode: a recording of a running player stands
// in for the webcam, his wrist passes through a trigger circle of the third gamepad mode, and the
// circle's key goes down and up at a window of the test's own while the preview shows the
// circles; the walking key is held while he runs and comes up when the system stops.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "scripts/zelvora_api.h"
#include "tests/app/app_display.h"
#include "tests/support/body_video.h"
#include "tests/support/video_camera.h"
#include "tests/support/x11_input_state.h"
#include "tests/support/x11_test_window.h"

namespace {

class BodyEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override {
        use_shipped_data("gamepad_3");
        // A key stays down for over a second: the server's own repeats would come between.
        ASSERT_EQ(zv::test::app_display().run({"xset", "r", "off"}), 0);
    }
};

}  // namespace

TEST_F(BodyEndToEnd, AWristThroughATriggerCirclePressesItsKeyAndThePreviewShowsTheCircles) {
    const std::filesystem::path recording = folder.path() / "player.avi";
    ASSERT_TRUE(zv::test::write_recording(recording, zv::test::body_video().frames, 10));
    zv::test::VideoCamera camera(recording, 10, /*loop=*/false, /*paused=*/true);
    zv::test::InputState input;
    ASSERT_TRUE(input.ok());

    // Beside the preview, not under it.
    zv::test::TestWindow window(300, 200, 700, 500);
    ASSERT_TRUE(window.ok());
    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    const zv::test::RecordingRun run = zv::test::run_recording(camera);

    // The last frame is still on show with the mode's nine circles, none touched, the one he
    // passed through counted once.
    const cv::Mat screen = zv::test::preview_image(folder.path());
    ASSERT_EQ(screen.size(), cv::Size(640, 480));
    for (const char* name : {"left_walking", "right_walking", "down_walking", "down_button", "right_button",
                             "left_button", "up_button", "start_key", "quit_key"}) {
        SCOPED_TRACE(name);
        const zv::Value centre = zv::Config().get_data(std::string("body_gestures/extremity_triggers/") + name + "/coordinates");
        const zv::Value entry = zv::Value::tuple({centre, false, name == std::string("left_walking") ? 1 : 0});
        cv::Mat expected = screen.clone();
        zv::ExtremityCirclesElement circle;
        circle.update(zv::Value::dict({{"extremity_circles_dict", zv::Value::dict({{name, entry}})}}));
        circle.update_display(expected);
        // Within the disc the circle covers whatever was below it.
        cv::Mat disc = cv::Mat::zeros(screen.size(), CV_8U);
        cv::circle(disc, cv::Point(static_cast<int>(centre[0].as_int()), static_cast<int>(centre[1].as_int())), 28,
                   cv::Scalar(255), -1);
        EXPECT_LE(cv::norm(screen, expected, cv::NORM_INF, disc), 8);
    }

    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(camera.released(), 1);

    // He is caught running (walking on the spot to the classifier) from the first frame: the
    // walking key of this mode goes down and stays down until the mode is left. His left wrist
    // passes through "left_walking", a button of its own here.
    const zv::Config config;
    const std::string walk = config.get_data("events/gamepad_mode_keys/walking_extremities/up_walking_extremity").as_text();
    const std::string key = config.get_data("events/gamepad_mode_keys/walking_extremities/left_walking_extremity").as_text();
    EXPECT_EQ(window.collect(5), (std::vector<std::string>{"key_down " + walk, "key_down " + key, "key_up " + key,
                                                            "key_up " + walk}))
        << run.printed;
    EXPECT_EQ(input.keys_down(), std::vector<std::string>{});
}
