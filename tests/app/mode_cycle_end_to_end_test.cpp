// The whole program steps through every shipped mode in "iteration_order" and back to the first,
// watching a running player, on a machine without a microphone: each switch builds the next
// mode's modules for real (the modes that listen say once that their spoken phrases are off), and
// at the end no key or button is left down at the X server. The third gamepad mode holds its
// walking key while he runs; the switch away from it lets the key go.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scripts/tools/json_editors/mode_editor.h"
#include "scripts/zelvora_api.h"
#include "tests/app/app_display.h"
#include "tests/support/body_video.h"
#include "tests/support/speech_recogniser.h"
#include "tests/support/video_camera.h"
#include "tests/support/x11_input_state.h"

namespace {

class ModeCycleEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override {
        use_shipped_data();
        zv::test::use_recogniser_without_microphone();
    }
};

}  // namespace

TEST_F(ModeCycleEndToEnd, EveryModeInTurnAndBackWithNothingLeftDown) {
    const zv::Value order = zv::ModeEditor().get_data("iteration_order");
    const std::string start = zv::test::saved_mode();
    const std::filesystem::path recording = folder.path() / "player.avi";
    ASSERT_TRUE(zv::test::write_recording(recording, zv::test::body_video().frames, 10));
    zv::test::VideoCamera camera(recording, 10);
    zv::test::InputState input;
    ASSERT_TRUE(input.ok());
    // Frames until `done` holds, at most `limit`; whether it held.
    auto run_until = [](int limit, const std::function<bool()>& done) {
        for (int frame = 0; frame < limit; ++frame) {
            zv::ZelvoraAPI::run();
            if (done()) return true;
        }
        return false;
    };
    auto keys_up = [&] { return input.keys_down().empty(); };

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    std::vector<std::string> visited;
    std::string mode = start;
    do {
        visited.push_back(mode);
        if (mode == "gamepad_3")
            EXPECT_TRUE(run_until(150, [&] { return !keys_up(); })) << "the walking key of gamepad_3 went down";
        else
            run_until(5, [] { return false; });
        zv::ZelvoraAPI::change_mode();
        const std::string next = order[mode].as_text();
        zv::ZelvoraAPI::run();  // the switch is made at the start of a frame
        // The idle mode is not remembered for the next start.
        if (next != "idle") {
            EXPECT_EQ(zv::test::saved_mode(), next) << "from " << mode;
        }
        // Keys are let go on threads of their own.
        if (mode == "gamepad_3") {
            EXPECT_TRUE(run_until(50, keys_up)) << "from " << mode;
        }
        mode = next;
    } while (mode != start && visited.size() <= order.size());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mode, start);
    EXPECT_EQ(visited.size(), order.size());
    EXPECT_EQ(err.find("Could not switch"), std::string::npos) << err;
    // head_mouse and voice listen.
    size_t off = 0;
    for (size_t at = 0; (at = err.find("Spoken phrases are off: there is no microphone", at)) != std::string::npos; ++at) ++off;
    EXPECT_EQ(off, 2u) << err;

    EXPECT_TRUE(run_until(50, keys_up)) << out;
    EXPECT_EQ(input.keys_down(), std::vector<std::string>{});
    EXPECT_EQ(input.buttons_down(), std::vector<int>{});
    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
}

// The config.json of each of the two versions before this one, kept by a person who updated the
// program: the program starts, says in one line which settings the program's own values stand in
// for, leaves the file as it was, and reaches every mode of the cycle.
TEST_F(ModeCycleEndToEnd, OlderConfigFilesStartAndReachEveryMode) {
    for (const char* fixture : {"config_one_version_back.json", "config_two_versions_back.json"}) {
        SCOPED_TRACE(fixture);
        zv::test::TempDataFolder data;
        data.copy_shipped_files();
        data.copy_fixture(fixture, "config.json");
        data.link_models("body");
        data.link_speech_model();
        const std::string kept = data.read("config.json");
        const zv::Value order = zv::ModeEditor().get_data("iteration_order");
        const std::filesystem::path recording = data.path() / "frames.avi";
        ASSERT_TRUE(zv::test::write_recording(recording, std::vector<cv::Mat>(5, cv::Mat(480, 640, CV_8UC3,
                                                                                        cv::Scalar::all(90))), 10));
        {
            // The entry over a recording that ends: the program runs until it ends.
            zv::test::VideoCamera ending(recording, 10, /*loop=*/false);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int status = zv::zelvora_main();
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, 1);  // the recording's end
            EXPECT_NE(err.find("RuntimeError: Could not read the frame"), std::string::npos) << err;
            const std::string note = "config.json lacks ";
            EXPECT_EQ(out.rfind(note, 0), 0u) << out;
            EXPECT_EQ(out.find(note, 1), std::string::npos) << out;
            EXPECT_NE(out.find("modules/head/release"), std::string::npos) << out;
        }
        zv::test::VideoCamera camera(recording, 10);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        zv::ZelvoraAPI::start();
        const std::string start = zv::test::saved_mode();
        std::string mode = start;
        size_t visited = 0;
        do {
            zv::ZelvoraAPI::run();
            zv::ZelvoraAPI::change_mode();
            zv::ZelvoraAPI::run();
            mode = order[mode].as_text();
            if (mode != "idle") {
                EXPECT_EQ(zv::test::saved_mode(), mode);
            }
            ++visited;
        } while (mode != start && visited <= order.size());
        zv::ZelvoraAPI::stop();
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(visited, order.size());
        EXPECT_EQ(err.find("Could not switch"), std::string::npos) << err;
        EXPECT_EQ(err.find("failed"), std::string::npos) << err;
        EXPECT_EQ(data.read("config.json"), kept);
    }
}
