#include "scripts/zelvora_api.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <future>
#include <thread>

#include "scripts/body_module/body_module.h"
#include "scripts/body_module/body_position.h"
#include "scripts/core/errors.h"
#include "tests/app/app_display.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"
#include "tests/support/video_camera.h"

namespace {

using namespace std::chrono_literals;

template <class Fn>
std::string runtime_error_of(Fn fn) {
    try {
        fn();
    } catch (const zv::RuntimeError& e) {
        return e.what();
    }
    return "no runtime error";
}

// The data files of a running system, with two modes of no events: the shell alone.
void write_modes(const zv::test::TempDataFolder& folder) {
    folder.copy_shipped("config.json");
    for (const char* name : {"gestures.json", "events.json", "mode_controller.json"})
        if (std::filesystem::exists(zv::test::source_dir() / "data" / name)) folder.copy_shipped(name);
    folder.write("mode_controller.json",
                 R"({"modes": {"plain": [], "other": []}, "iteration_order": {"plain": "other", "other": "plain"},)"
                 R"( "current_mode": "plain"})");
    folder.write("gestures.json", "{}");
    folder.write("events.json", "{}");
}

class Facade : public zv::test::SystemTest {
protected:
    void SetUp() override {
        write_modes(folder);
        zv::ZelvoraAPI::_set_up();
    }
    zv::test::VideoCamera video{zv::test::opencv_sample("vtest.avi"), 100};
};

// A short video of its own, for a camera that runs out of frames.
std::filesystem::path short_video(const std::filesystem::path& dir) {
    std::filesystem::path file = dir / "short.avi";
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(640, 480));
    for (int i = 0; i < 5; ++i) writer.write(cv::Mat(480, 640, CV_8UC3, cv::Scalar(20 * i, 40, 60)));
    return file;
}

// Runs frames until the preview window is visible; its id, or "" when it never shows.
std::string run_until_the_window_shows() {
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        zv::ZelvoraAPI::run();
        id = zv::test::visible_window("Zelvora");
    }
    return id;
}

}  // namespace

TEST_F(Facade, RefusalsOfAStoppedSystem) {
    zv::ZelvoraAPI::run();  // nothing to do
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(runtime_error_of([] { zv::ZelvoraAPI::stop(); }), "ZV is not running");
    EXPECT_EQ(runtime_error_of([] { zv::ZelvoraAPI::change_mode("other"); }), "Can't change mode. ZV not running");
    EXPECT_THROW(zv::ZelvoraAPI::calibrate_module("head"), zv::KeyError);
    EXPECT_THROW(zv::ZelvoraAPI::init_modules({"eye"}), zv::KeyError);
    EXPECT_TRUE(video.opened().empty());
}

TEST_F(Facade, InitModulesBuildsTheBodyClassifierOnceBeforeAStart) {
    folder.link_models("body");
    zv::BodyModule::kind()._reset_pre_initialized();
    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::init_modules({"body"});
    const auto classifier = zv::BodyPosition::pose_classification;
    zv::ZelvoraAPI::init_modules({"body"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Pose Classes for no_equipment mode: "), 0u) << out;
    EXPECT_EQ(out.find("Pose Classes for no_equipment mode: ", 1), std::string::npos) << out;
    ASSERT_TRUE(classifier);
    EXPECT_EQ(zv::BodyPosition::pose_classification, classifier);
}

TEST_F(Facade, StartRunStopFromAnotherThreadAndStartAgain) {
    zv::ZelvoraAPI::start();
    EXPECT_TRUE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(runtime_error_of([] { zv::ZelvoraAPI::start(); }), "ZV already running");
    EXPECT_EQ(runtime_error_of([] { zv::ZelvoraAPI::calibrate_module("hand"); }), "Can't calibrate. ZV already running");
    EXPECT_EQ(runtime_error_of([] { zv::ZelvoraAPI::init_modules({"body"}); }),
              "Can't pre initialize modules. ZV already running");
    zv::ZelvoraAPI::change_mode();  // the next of the iteration order, at the next frame

    testing::internal::CaptureStdout();
    std::atomic<int> frames{0};
    auto stopper = std::async(std::launch::async, [&frames] {
        while (frames < 4) std::this_thread::sleep_for(5ms);
        zv::ZelvoraAPI::stop();
    });
    while (zv::ZelvoraAPI::get_state()) {
        zv::ZelvoraAPI::run();
        ++frames;
    }
    stopper.get();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    EXPECT_GT(frames, 3);
    EXPECT_EQ(video.released(), 1);
    // The switch was made and saved.
    EXPECT_NE(folder.read("mode_controller.json").find("\"current_mode\": \"other\""), std::string::npos);

    // A new start builds everything anew, in the saved mode.
    zv::ZelvoraAPI::start();
    zv::ZelvoraAPI::run();
    EXPECT_TRUE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(video.opened().size(), 2u);
}

TEST_F(Facade, EscInThePreviewStopsTheSystem) {
    zv::ZelvoraAPI::start();
    testing::internal::CaptureStdout();
    const std::string id = run_until_the_window_shows();
    ASSERT_FALSE(id.empty());
    zv::test::app_display().run({"xdotool", "key", "--window", id, "Escape"});
    for (int i = 0; i < 200 && zv::ZelvoraAPI::get_state(); ++i) zv::ZelvoraAPI::run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\nclosing\nclose: window destroyed\n");
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(runtime_error_of([] { zv::ZelvoraAPI::stop(); }), "ZV is not running");
}

TEST_F(Facade, StopWithoutALoopAndHiddenView) {
    zv::ZelvoraAPI::hide_view();
    zv::ZelvoraAPI::start();
    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::run();  // hidden: no window, nothing printed
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Nobody runs frames: stop does the stop itself instead of waiting for ever.
    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(video.released(), 1);
    // No stale request survives into the next start.
    zv::ZelvoraAPI::start();
    zv::ZelvoraAPI::run();
    EXPECT_TRUE(zv::ZelvoraAPI::get_state());
}

TEST_F(Facade, StopFromAnotherThreadWhileTheWindowIsShownAndNoFrameRuns) {
    zv::ZelvoraAPI::start();
    testing::internal::CaptureStdout();
    const std::string id = run_until_the_window_shows();
    ASSERT_FALSE(id.empty());
    // This thread, which shows the window, waits for the stop and runs no frame meanwhile.
    auto stopping = std::async(std::launch::async, [] { zv::ZelvoraAPI::stop(); });
    if (stopping.wait_for(120s) != std::future_status::ready) {
        ADD_FAILURE() << "stop hangs";
        std::fflush(stdout);
        std::_Exit(1);  // the stopping thread cannot be joined
    }
    stopping.get();
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(video.released(), 1);
    // The window goes at this thread's next use of the toolkit: here, the next start's frame.
    zv::ZelvoraAPI::start();
    zv::ZelvoraAPI::run();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zv::test::visible_window("Zelvora"), "");
}

TEST_F(Facade, StartFailingHalfWayClosesWhatItBuilt) {
    // The facade's own editors were read at set-up; the mode controller reads the file again.
    std::filesystem::remove(folder.path() / "mode_controller.json");
    EXPECT_THROW(zv::ZelvoraAPI::start(), zv::FileNotFoundError);
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(video.opened().size(), 1u);
    EXPECT_EQ(video.released(), 1);  // the camera built first was closed
    write_modes(folder);
    zv::ZelvoraAPI::start();
    EXPECT_TRUE(zv::ZelvoraAPI::get_state());
}

TEST_F(Facade, EntryStopsAndFailsWhenTheFrameLoopFails) {
    zv::test::VideoCamera ending(short_video(folder.path()), 100, /*loop=*/false);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = zv::zelvora_main();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("RuntimeError: Could not read the frame"), std::string::npos) << err;
    EXPECT_NE(out.find("close: window destroyed"), std::string::npos) << out;
    EXPECT_FALSE(zv::ZelvoraAPI::get_state());
    EXPECT_EQ(ending.released(), 1);
}
