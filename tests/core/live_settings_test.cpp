// A person edits config.json while the program runs, as a config editor or a front end does it
// (update, then save), with a mouse button or a game key held down: the shipped hand_mouse (the
// hand module alone) and gamepad_1 (the body module beside the hand module), through the real
// mode controller, modules, events and handlers on the recording backend, frame by frame on the
// stepped clock; only the detectors are stand-ins (hands made to order, a filmed synthetic
// person). A wrong edit (a wrong kind, out of range, a band turned inside out) is refused once,
// naming its setting; the program runs on with the values in force and what is held stays held.
// The edit put right, or a good one, is taken up without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/gesture_event_handlers/body_families.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"
#include "tests/support/moving_body.h"
#include "tests/support/scripted_body.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/synthetic_hands.h"

namespace zv {
namespace {

struct Edit {
    std::string what;
    std::string path;
    Value value;
    std::string refusal;  // the error the console names; empty: the edit is taken up
};

const char* const kRefused = "The settings saved are not taken up, the ones in force stay: ";

class LiveSettings : public ::testing::Test {
protected:
    void SetUp() override {
        body.data.add_empty_speech_model();
        load_package();
        shipped_body = find_module_kind("body");
        register_module_kind("body", body.kind);
        register_body_handler_families();
        os->set_library_pause(std::chrono::milliseconds(0));
        hands = std::make_unique<test::SyntheticHands>();
    }
    void TearDown() override {
        // Body gestures announce themselves: what was printed is shown only for a failure.
        if (capturing) {
            const std::string printed = testing::internal::GetCapturedStdout();
            if (HasFailure()) std::cout << printed;
        }
        hands.reset();
        test::ScriptedBody::show(nullptr);
        unregister_module_kind("body");
        if (shipped_body) register_module_kind("body", *shipped_body);
    }

    // Runs `frames` frames of the loop: the pending mode, then the model.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            clock.frame();
            ASSERT_NO_THROW(controller->change_mode_if_needed());
            ASSERT_NO_THROW(model.process_frame(image));
        }
        platform::output_worker().drain();
    }

    // Each edit in turn, the hold kept up all along: saved, run a second, put back, saved again.
    // What the console said of each, and that nothing was let go meanwhile (no output line that
    // begins with `let_go`).
    void edit_while_held(const std::vector<Edit>& edits, const std::string& let_go) {
        ConfigEditor& editor = Config().get_editor();
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.what + ": " + e.path + " = " + e.value.repr());
            const Value kept = editor.get_data(e.path).deep_copy();
            const size_t log_before = os->log().size();
            testing::internal::CaptureStderr();
            editor.update(e.path, e.value);
            editor.save();
            run(30);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      e.refusal.empty() ? "" : std::string(kRefused) + e.refusal + "\n");
            testing::internal::CaptureStderr();
            editor.update(e.path, kept);
            editor.save();
            run(5);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            const auto log = os->log();
            for (size_t i = log_before; i < log.size(); ++i) EXPECT_NE(log[i].rfind(let_go, 0), 0u) << log[i];
            EXPECT_EQ(controller->get_current_mode(), mode);
        }
    }

    void start(const std::string& start_mode) {
        mode = start_mode;
        controller = std::make_unique<ModeController>(model, &view);
        controller->set_next_mode(mode);
        run(1);
        ASSERT_EQ(controller->get_current_mode(), mode);
        os->clear();
    }

    test::ScriptedBody body;
    ModuleKind* shipped_body = nullptr;
    std::unique_ptr<test::SyntheticHands> hands;
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{os};
    test::SteppedClock clock;
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
    std::unique_ptr<ModeController> controller;
    std::string mode;
    bool capturing = false;
    const cv::Mat image = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
};

TEST_F(LiveSettings, HandMouseWithTheLeftButtonHeld) {
    start("hand_mouse");
    const test::HandPose pinched{.x = 0.5, .y = 0.55, .index = 0.03};
    hands->show({{"Right", test::hand_points("Right", pinched)}});
    run(10);
    const auto pressed = os->log();
    ASSERT_NE(std::find(pressed.begin(), pressed.end(), "down left"), pressed.end());

    const std::string pinch = "modules/hand/position_pinch_sensitivity";
    edit_while_held(
        {
            {"a wrong kind", pinch, Value("more"), "TypeError: " + pinch + " must be a number, not 'more'"},
            // The "make pinching easier": past the release (0.13), the band is inside out.
            {"a band turned inside out", pinch, Value(0.15),
             "ValueError: modules/hand/position_pinch_release_sensitivity must not be below "
             "\"position_pinch_sensitivity\" (0.15), not 0.13"},
            {"out of range", "modules/hand/dropout_time", Value(5),
             "ValueError: \"modules/hand/dropout_time\" must be seconds from 0 to 1, not 5.0"},
            {"an event's setting of a wrong kind", "events/click_press/frames_for_press", Value("five"),
             "TypeError: events/click_press/frames_for_press must be a number, not 'five'"},
            {"a handler's setting out of range", "handlers/mouse/smoothing", Value(0),
             "ValueError: handlers/mouse/smoothing must be a positive whole number of frames, not 0"},
            {"a good edit", "modules/hand/position_pinch_release_sensitivity", Value(0.2), ""},
        },
        "up ");
    hands->show({});
    run(15);
    EXPECT_EQ(os->log().back(), "up left");
    controller->close();
}

TEST_F(LiveSettings, GamepadWithAButtonsKeyHeld) {
    // A person standing, the right wrist in the right button's circle.
    std::mt19937 rng(3);
    test::Webcam webcam;
    webcam.fill = 0.6;
    test::Filming filming(test::Person{}, webcam, rng);
    std::vector<PoseLandmark> touching = filming.frame(test::Posture{});
    const Value centre = Config().get_data("body_gestures/extremity_triggers/right_button/coordinates");
    PoseLandmark& wrist = touching[pose_landmark_index("left_wrist")];  // the user's right
    wrist.x = static_cast<float>(centre[0].as_float() / 640);
    wrist.y = static_cast<float>(centre[1].as_float() / 480);
    wrist.visibility = 0.95f;

    testing::internal::CaptureStdout();
    capturing = true;
    start("gamepad_1");
    ASSERT_EQ(model.get_module_names().size(), 2u);  // the body, and the hand for the next mode
    test::ScriptedBody::show(&touching);
    run(10);
    const std::vector<std::string> held = os->log();
    ASSERT_NE(std::find(held.begin(), held.end(), "key_down scan:right"), held.end());

    const std::string radius = "modules/body/extremity_circle_radius";
    edit_while_held(
        {
            // The edit: the key stayed down and the console took 60 lines a second.
            {"a wrong kind", radius, Value("big"), "TypeError: " + radius + " must be a number, not 'big'"},
            {"a band turned inside out", "modules/body/min_confidence_band", Value(-3.0),
             "ValueError: modules/body/min_confidence_band must be 0 or more, not -3.0"},
            {"out of range", "handlers/game_keys/press_duration", Value(40),
             "ValueError: \"handlers/game_keys/press_duration\" must be seconds from 0 to 1, not 40.0"},
            {"a key the keyboard has not", "events/gamepad_mode_keys/button_extremities/right_button_extremity",
             Value("hyperspace"),
             "ValueError: 'hyperspace' is not a scan-code key name (GamepadMode1Event: "
             "events/gamepad_mode_keys/button_extremities/right_button_extremity)"},
            {"a good edit", radius, Value(45.0), ""},
        },
        "key_up ");
    const size_t before_release = os->log().size();
    test::ScriptedBody::show(nullptr);
    run(15);
    const auto released = os->log();
    EXPECT_NE(std::find(released.begin() + static_cast<long>(before_release), released.end(), "key_up scan:right"),
              released.end());
    controller->close();
}

}  // namespace
}  // namespace zv
