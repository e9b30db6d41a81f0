// The whole program on real pixels in the shipped in-air keyboard mode: a recording of a hand
// stands in for the webcam, and the preview shows the keyboard with the key under the index
// fingertip highlighted.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scripts/core/raw_data.h"
#include "scripts/gesture_event_handlers/in_air_keyboard.h"
#include "scripts/hand_module/hand_landmark_detector.h"
#include "scripts/tools/config.h"
#include "scripts/zelvora_api.h"
#include "tests/app/app_display.h"
#include "tests/support/hand_video.h"
#include "tests/support/video_camera.h"

namespace {

class InAirKeyboardEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override {
        use_shipped_data("keyboard");
    }
};

// The last frame of a recording as the camera hands it out.
cv::Mat last_frame(const std::filesystem::path& recording) {
    cv::VideoCapture video(recording.string());
    cv::Mat frame, last;
    while (video.read(frame)) last = frame.clone();
    if (!last.empty()) cv::flip(last, last, 1);
    return last;
}

}  // namespace

TEST_F(InAirKeyboardEndToEnd, TheKeyUnderTheFingertipIsHighlighted) {
    // handSrc.jpg moves right over the keyboard for 40 frames, then holds still for a second a
    // little lower, its index fingertip well inside a key of the letter rows.
    const zv::test::HandVideo video = zv::test::hand_video();
    ASSERT_GE(video.first_pass, 41u);
    std::vector<cv::Mat> frames(video.frames.begin(), video.frames.begin() + 41);
    cv::Mat lower(frames.back().size(), frames.back().type(), cv::Scalar(200, 200, 200));
    frames.back()(cv::Rect(0, 0, 640, 460)).copyTo(lower(cv::Rect(0, 20, 640, 460)));
    frames.insert(frames.end(), 12, lower);
    const std::filesystem::path recording = folder.path() / "hand.avi";
    ASSERT_TRUE(zv::test::write_recording(recording, frames, 10));
    zv::test::VideoCamera camera(recording, 10, /*loop=*/false, /*paused=*/true);

    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    zv::test::run_recording(camera);
    const cv::Mat screen = zv::test::preview_image(folder.path());
    ASSERT_EQ(screen.size(), cv::Size(640, 480));

    // Where the index fingertip is on the last frame, by the hand tracker on its own.
    const cv::Mat frame = last_frame(recording);
    ASSERT_EQ(frame.size(), screen.size());
    zv::RawData raw;
    zv::HandLandmarkDetector().get_raw_data(raw, frame);
    const zv::LandmarkMapPtr hand = raw.get_data("Right");
    ASSERT_TRUE(hand && hand->get("index_tip"));
    const cv::Point2d tip(hand->get("index_tip")->at(0) * frame.cols, hand->get("index_tip")->at(1) * frame.rows);

    // The overlay blends the keys over the frame: a key's own colour comes out of the picture
    // as (screen - (1 - alpha) frame) / alpha. Its median over the key tells the white of a
    // highlighted key from the grey of the others, whatever the key's text.
    const double alpha = zv::Config().get_data("events/keyboard/default_transparency").as_float();
    const zv::KeyboardLoader keyboard;
    std::vector<std::string> highlighted;
    cv::Rect under_tip;
    for (const std::string& name : keyboard.current_keyboard_layout) {
        const zv::Value key = keyboard.all_keys[name];
        auto size = [&](const char* member, int fallback) {
            return key.as_dict().contains(zv::Value(member)) ? static_cast<int>(key[member].as_int()) : fallback;
        };
        const cv::Rect rect(static_cast<int>(key["x"].as_int()), static_cast<int>(key["y"].as_int()),
                            size("width", keyboard.default_key_width), size("height", keyboard.default_key_height));
        cv::Mat shown, under;
        cv::cvtColor(screen(rect), shown, cv::COLOR_BGR2GRAY);
        cv::cvtColor(frame(rect), under, cv::COLOR_BGR2GRAY);
        shown.convertTo(shown, CV_32F);
        under.convertTo(under, CV_32F);
        const cv::Mat own = (shown - under * (1 - alpha)) / alpha;
        std::vector<float> values(own.begin<float>(), own.end<float>());
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        if (values[values.size() / 2] > 170) highlighted.push_back(name);
        if (rect.contains(cv::Point(static_cast<int>(tip.x), static_cast<int>(tip.y)))) under_tip = rect;
    }
    ASSERT_FALSE(under_tip.empty()) << "the fingertip " << tip << " is over no key";
    ASSERT_EQ(highlighted.size(), 1u) << ::testing::PrintToString(highlighted);
    const zv::Value key = keyboard.all_keys[highlighted.front()];
    EXPECT_EQ(cv::Point(static_cast<int>(key["x"].as_int()), static_cast<int>(key["y"].as_int())), under_tip.tl())
        << highlighted.front() << " is highlighted, the fingertip is at " << tip;

    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
}
