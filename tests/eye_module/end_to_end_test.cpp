// A camera frame through the whole eye road: the mode controller builds the eye module from the
// data files, the model runs it, the eye-tracking event converts the gaze and the desktop mouse
// puts the cursor there.
#include <algorithm>
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "scripts/core/model.h"
#include "scripts/eye_module/eye_calculation.h"
#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/eye_networks.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

// Runs the real controller, model, event and mouse code; just the networks and the operating
// system are replaced. The fake runtime answers from the scene, and the recording OS keeps each
// cursor call as a line of text that the test compares.
class EyeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        folder.copy_shipped("config.json");
        folder.add_empty_speech_model();
        folder.write("gestures.json", R"({"eye": {"gaze_nose3d_gesture": {"gaze": true, "nose3d": true}}})");
        folder.write("events.json", R"({"eye_mouse": {"type": "EyeTrackingEvent", "args": {},
            "bodypart_names_to_type": {"eye": "eye"}, "triggers": {"move": ["DesktopMouse", "move_cursor"]}}})");
        folder.write("mode_controller.json", R"({"modes": {"eye_mouse": ["eye_mouse"]},
            "iteration_order": {"eye_mouse": "eye_mouse"}, "current_mode": "eye_mouse"})");
        // The reset comes before the load so that the outcome does not depend on which test ran
        // earlier in the process; TearDown resets again for the next one.
        _reset_loaded_packages();
        load_package();
        test::script_eye_networks(*fake, scene);
    }
    void TearDown() override { _reset_loaded_packages(); }

    test::TempDataFolder folder;
    // Members are built in declaration order, so the fake must stand above the scope object that
    // installs it, and the recording above its own scope. Destruction runs backwards, which takes
    // the scopes down first.
    std::shared_ptr<test::FakeRuntime> fake = std::make_shared<test::FakeRuntime>();
    inference::ScopedRuntime scoped{fake};
    std::shared_ptr<test::EyeScene> scene = std::make_shared<test::EyeScene>();
    std::shared_ptr<platform::RecordingOS> recording = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped_os{recording};
};

TEST_F(EyeEndToEnd, TheCursorLandsWhereTheGazeMeetsTheScreen) {
    cv::Mat frame;
    cv::resize(test::sample_image("face_swapped.jpg"), frame, cv::Size(640, 480));
    testing::internal::CaptureStdout();
    Model model;
    ModeController controller(model, nullptr);
    // Building the controller has already entered the current mode, so the eye module is in the
    // model before the first frame.
    ASSERT_EQ(model.get_module_names(), std::vector<std::string>{"eye"});
    model.process_frame(frame);
    testing::internal::GetCapturedStdout();

    // What the detector measured: the scene's gaze and the pose network's nose.
    const Coords gaze(scene->gaze.begin(), scene->gaze.end());
    // The pointer skips one keypoint of four floats, so nose[0] to nose[2] are the coordinates of
    // keypoint 1. The scale 256.0 / 480 depends on the frame's 480 rows and must change with the
    // resize above.
    const float* nose = pose3d_modules::parse_poses(scene->pose, 256.0 / 480, 8, 512).first.ptr<float>() + 4;
    // The axes are reordered on the way: a keypoint at (2, 3, -60) becomes {60, 2, -3}, depth
    // first and positive.
    const auto [x, y] = gaze2screen(Config()).get_coor(gaze, {-nose[2], nose[0], -nose[1]});
    // Checked before the conversion to pixels, because a NaN or an infinity has no integer value
    // and the comparison below would then mean nothing.
    ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
    // On the screen: a gaze past its edge holds the cursor at the edge.
    const std::string move = "move " + std::to_string(std::clamp(platform::truncate_to_int(x * 1920), 0, 1919)) +
                             " " + std::to_string(std::clamp(platform::truncate_to_int(y * 1080), 0, 1079));
    // The whole log is compared, so a second move or a stray click for this one frame fails too.
    // As an example of the expected line, x = 0.25 gives column 480, while x = 1.2 gives 2304 and
    // is held at 1919.
    EXPECT_EQ(recording->log(), std::vector<std::string>{move});
    controller.close();
}

// The shipped hand mouse plus an eye mode, in a folder of its own.
class EyeModeInThisBuild : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"config.json", "gestures.json", "events.json", "mode_controller.json"})
            folder.copy_shipped(name);
        folder.add_empty_speech_model();
        add_before_last_brace("gestures.json", R"(, "eye": {"gaze_nose3d_gesture": {"gaze": true, "nose3d": true}})");
        add_before_last_brace("events.json", R"(, "eye_mouse": {"type": "EyeTrackingEvent", "args": {},
            "bodypart_names_to_type": {"eye": "eye"}, "triggers": {"move": ["DesktopMouse", "move_cursor"]}})");
        std::string modes = folder.read("mode_controller.json");
        // The new mode goes right behind the opening brace of the "modes" object, found by
        // searching from the key onwards. Its trailing comma relies on at least one shipped mode
        // following it.
        modes.insert(modes.find('{', modes.find("\"modes\"")) + 1, R"("eye_mouse": ["eye_mouse"], )");
        folder.write("mode_controller.json", modes);
        _reset_loaded_packages();
        load_package();
    }
    void TearDown() override { _reset_loaded_packages(); }
    // Inserts before the brace that closes the outermost object, so the text has to start with a
    // comma: {"a": 1} with , "b": 2 becomes {"a": 1, "b": 2}. A file without a closing brace makes
    // insert throw.
    void add_before_last_brace(const std::string& file, const std::string& text) {
        std::string content = folder.read(file);
        content.insert(content.rfind('}'), text);
        folder.write(file, content);
    }

    test::TempDataFolder folder;
    inference::ScopedRuntime own{nullptr};  // the build's own runtime
    std::shared_ptr<platform::RecordingOS> recording = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped_os{recording};
};

TEST_F(EyeModeInThisBuild, ASwitchToItFailsClearlyAndTheHandMouseCarriesOn) {
    cv::Mat hand;
    cv::resize(test::sample_image("handSrc.jpg"), hand, cv::Size(640, 480));
    Model model;
    View view(true, /*hidden=*/true);
    ModeController controller(model, &view);
    // Clearing the log first makes each call count its own three frames only. rfind with position
    // 0 matches just at the start of a line, and the comparison adds 1 or 0.
    auto moves = [&] {
        recording->clear();
        for (int i = 0; i < 3; ++i) model.process_frame(hand);
        int count = 0;
        for (const auto& line : recording->log()) count += line.rfind("move ", 0) == 0;
        return count;
    };
    EXPECT_GT(moves(), 0);

    // A copy taken before the attempt, to show afterwards that the failed switch left the model's
    // events as they were.
    const auto events_before = model.events();
    controller.set_next_mode("eye_mouse");
    testing::internal::CaptureStderr();
    // The request above only names the mode; this call tries to enter it. The failure has to
    // arrive as text on stderr, since an exception escaping here would fail the test.
    controller.change_mode_if_needed();
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reported, testing::HasSubstr("eye_mouse"));
    EXPECT_THAT(reported, testing::HasSubstr("OpenVINO runtime not available in this build"));
    EXPECT_EQ(controller.get_current_mode(), "hand_mouse");
    EXPECT_EQ(model.get_module_names(), std::vector<std::string>{"hand"});
    EXPECT_EQ(model.events(), events_before);
    // Names and events being unchanged does not prove that the hand module still works, so frames
    // are run through it again.
    EXPECT_GT(moves(), 0);
    controller.close();
}

}  // namespace
}  // namespace zv
