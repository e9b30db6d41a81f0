#pragma once
// The X server of this test program. HighGUI binds to one display for the life of the process,
// so every test here shares one private server.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "scripts/core/errors.h"
#include "scripts/package.h"
#include "scripts/speech_module/text_writer.h"
#include "scripts/tools/json_editors/mode_editor.h"
#include "scripts/zelvora_api.h"
#include "tests/support/data_folder.h"
#include "tests/support/video_camera.h"
#include "tests/support/xvfb.h"

namespace zv::test {

inline Xvfb& app_display() {
    static Xvfb server((unsetenv("QT_QPA_PLATFORM"), "1024x768x24"));
    return server;
}

// The id of a visible window titled exactly `title` on that server, or "" when there is none.
inline std::string visible_window(const std::string& title) {
    std::string out;
    app_display().run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out);
    return out.substr(0, out.find('\n'));
}

// The visible preview window as the X server shows it (through a file in `folder`), or an empty
// image when it is not shown.
inline cv::Mat preview_image(const std::filesystem::path& folder) {
    const std::string id = visible_window("Zelvora");
    if (id.empty()) return {};
    const std::filesystem::path shot = folder / "preview.png";
    if (app_display().run({"import", "-window", id, shot.string()}) != 0) return {};
    return cv::imread(shot.string(), cv::IMREAD_COLOR);
}

// The mode the mode controller last saved in the data folder's mode_controller.json.
inline std::string saved_mode() { return ModeEditor().get_data("current_mode").as_text(); }

// Loads the packages once per process.
inline void load_packages_for_tests() {
    static TempDataFolder loading;
    static const bool loaded = [] {
        loading.copy_shipped("config.json");
        loading.add_empty_speech_model();
        load_package();
        return true;
    }();
    (void)loaded;
}

// How a run of the started system over a recording ended.
struct RecordingRun {
    size_t frames = 0;     // frames the loop ran
    std::string end;       // the error that ended it: the camera's, once the recording is over
    std::string printed;   // what the system printed meanwhile
};

// Runs the started system's frame loop until the paused recording `camera` plays out, calling
// `after_frame` after each frame; a run that something else ended fails the test. The first
// frames warm the models up, which takes long on a busy machine: the recording holds still
// until then.
inline RecordingRun run_recording(VideoCamera& camera, const std::function<void()>& after_frame = {}) {
    RecordingRun run;
    testing::internal::CaptureStdout();
    for (; run.frames < 2000; ++run.frames) {
        try {
            ZelvoraAPI::run();
        } catch (const RuntimeError& e) {
            run.end = e.what();
            break;
        }
        if (after_frame) after_frame();
        if (run.frames == 2) camera.play();
    }
    run.printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.end.rfind("Could not read the frame", 0), 0u) << run.end;
    return run;
}

// A test of the whole system through its facade, with a private data folder of its own; a
// system the test left running is stopped afterwards.
class SystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(app_display().ok()) << app_display().error();
        load_packages_for_tests();
    }
    void TearDown() override {
        if (ZelvoraAPI::get_state()) {
            testing::internal::CaptureStdout();
            ZelvoraAPI::_stop_after_error();
            testing::internal::GetCapturedStdout();
        }
        ZelvoraAPI::show_view();
        set_recogniser_factory(nullptr);
    }
    // The shipped data files in the private folder, with the body and speech models, and the
    // system set up to start in `mode` (in the shipped current mode when empty).
    void use_shipped_data(const std::string& mode = "") {
        folder.copy_shipped_files();
        folder.link_models("body");
        folder.link_speech_model();
        if (!mode.empty()) {
            ModeEditor modes;
            modes.update("current_mode", mode);
            modes.save();
        }
        ZelvoraAPI::_set_up();
    }
    TempDataFolder folder;
};

}  // namespace zv::test
