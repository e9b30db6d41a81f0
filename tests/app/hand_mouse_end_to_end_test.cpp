// The whole program on real pixels: a recording of a hand stands in for the webcam, the shipped
// data files are loaded, and the hand-mouse mode moves the real X cursor while the preview
// window shows the mode and the area of interest.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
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

// Last: its macros clash with names above.
#include <X11/Xlib.h>

namespace {

struct ScreenPoint {
    int x = 0, y = 0;
};

// The pointer as the X server has it, read on a connection of our own.
class PointerReader {
public:
    PointerReader() : display_(XOpenDisplay(nullptr)) {}
    ~PointerReader() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    ScreenPoint read() const {
        Window root, child;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
        return {root_x, root_y};
    }

private:
    Display* display_;
};

class HandMouseEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override {
        for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json"})
            folder.copy_shipped(name);
        zv::ZelvoraAPI::_set_up();
    }
};

}  // namespace

TEST_F(HandMouseEndToEnd, CursorFollowsTheHandAndThePreviewShowsModeAndArea) {
    const std::filesystem::path recording = folder.path() / "hand.avi";
    ASSERT_TRUE(zv::test::write_hand_video(recording, 10));
    PointerReader pointer;
    ASSERT_TRUE(pointer.ok());
    zv::test::VideoCamera camera(recording, 10, /*loop=*/false, /*paused=*/true);

    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    testing::internal::CaptureStdout();
    std::vector<ScreenPoint> trail;
    std::string end;
    for (size_t frame = 0; frame < 1000; ++frame) {
        try {
            zv::ZelvoraAPI::run();
        } catch (const zv::RuntimeError& e) {
            end = e.what();
            break;
        }
        trail.push_back(pointer.read());
        // The first frames warm the models up, which takes long on a busy machine: the
        // recording holds still until then.
        if (frame == 2) camera.play();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(end.rfind("Could not read the frame", 0), 0u) << end;
    ASSERT_GT(trail.size(), 10u) << printed;

    // handSrc.jpg goes right, then handDst.jpg comes back: the cursor does the same. Frames the
    // loop was too slow for are skipped, which keeps the order.
    const auto turn = std::max_element(trail.begin(), trail.end(),
                                       [](const ScreenPoint& a, const ScreenPoint& b) { return a.x < b.x; });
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
    const std::string id = zv::test::visible_window("Zelvora");
    ASSERT_FALSE(id.empty());
    const std::filesystem::path shot = folder.path() / "preview.png";
    ASSERT_EQ(zv::test::app_display().run({"import", "-window", id, shot.string()}), 0);
    const cv::Mat screen = cv::imread(shot.string(), cv::IMREAD_COLOR);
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
