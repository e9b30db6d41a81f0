/*
 * Drives key actions end to end: a test calls the handlers, lets the output worker finish, and
 * compares the key events that a window on a virtual X server received. The fixture puts the X11
 * backend in place for the length of each test. The handlers draw on one shared view of 640 by 480
 * pixels, which also turns key centres into fingertip positions.
 */
#include <gtest/gtest.h>

#include "scripts/gesture_event_handlers/exercise_display.h"
#include "scripts/gesture_event_handlers/extremity_circles.h"
#include "scripts/gesture_event_handlers/extremity_walking_actions.h"
#include "scripts/gesture_event_handlers/gamepad_actions.h"
#include "scripts/gesture_event_handlers/in_air_keyboard.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/gesture_event_handlers/transcription.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/x11_os.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/x11_test_window.h"
#include "tests/support/xvfb.h"

namespace zv {
namespace {

using Events = std::vector<std::string>;

// Game keys and the in-air keyboard reach a focused window through the X11 backend, with the
// library's real pause.
class BodyKeysOnX11 : public ::testing::Test {
protected:
    // The members below already exist when this body runs, but the two files are in place before a
    // test builds its own handlers.
    BodyKeysOnX11() {
        folder.copy_shipped("config.json");
        folder.copy_shipped("in_air_keyboard.json");
    }
    void SetUp() override {
        // A failed assertion here ends SetUp, and the test body is then skipped.
        ASSERT_TRUE(xvfb.ok()) << xvfb.error();
        window = std::make_unique<test::TestWindow>();
        ASSERT_TRUE(window->ok());
        x11 = std::make_shared<platform::X11OS>();
        x11->set_cursor_position({50, 50});  // out of the fail-safe corners
        scoped = std::make_unique<platform::ScopedOS>(x11);
    }
    // Resetting an empty pointer does nothing, so this also holds when SetUp stopped before the
    // backend was put in place.
    void TearDown() override { scoped.reset(); }
    Events events(size_t count) {
        // Handlers may leave output queued on the worker, so the queue is emptied before the
        // window is asked for what arrived.
        platform::output_worker().drain();
        return window->collect(count);
    }

    test::TempDataFolder folder;
    // Declared ahead of the window and the backend: members are destroyed in reverse order, so the
    // fixture lets go of both while the server still exists.
    test::Xvfb xvfb;
    std::unique_ptr<test::TestWindow> window;
    std::shared_ptr<platform::X11OS> x11;
    std::unique_ptr<platform::ScopedOS> scoped;
    View view{View::Settings{480, 640, "test"}, true, true};
    ExerciseDisplay display{view};
    ExtremityCircles circles{view};
};

TEST_F(BodyKeysOnX11, WalkAndGamepadKeysPressHoldAndRelease) {
    ExtremityWalkingActions walking(display, circles);
    walking.walking_trigger_action(1, "w");
    walking.held_action("w");
    walking.walking_release_action("w");
    // The server reports a key held down once, however many key-downs keep it down.
    EXPECT_EQ(events(3), (Events{"key_down w", "key_up w"}));

    GamepadActions gamepad(display, circles);
    gamepad.walking_trigger_action(1, {"a", "up"});
    gamepad.held_action({"a", "up"});
    // Enter goes down and up while a and up are still held, so its pair must land between their
    // key-downs and key-ups.
    gamepad.extremity_trigger_action("start_key", 0, "enter");
    gamepad.extremity_release_action("start_key", 1, "enter");
    gamepad.walking_release_action({"a", "up"});
    // Asks for one event more than the six expected, so that a surplus one can show as a mismatch.
    EXPECT_EQ(events(7), (Events{"key_down a", "key_down Up", "key_down Return", "key_up Return", "key_up a",
                                 "key_up Up"}));
}

TEST_F(BodyKeysOnX11, InAirKeyboardTypesALetterAndCopies) {
    InAirKeyboard keys(view, std::make_shared<keyboard::Keyboard>(), std::make_shared<Transcriber>(&view));
    const auto [height, width] = view.get_frame_size();
    auto tap = [&](const std::string& text) {
        for (const auto& [centre, button] : keys.layout().buttons) {
            if (button->text != text) continue;
            // Centres are in pixels and fingertips in fractions of the frame: a centre at x 320 in
            // the 640 wide view becomes 0.5.
            const FingertipMap over{{"dom_hand", {Fingertip{centre.first / width, centre.second / height, "index_tip"}}}};
            // Ends the pinch of an earlier tap, so the next frame only hovers and the key is
            // remembered. The click of 0.1 s then makes the second frame perform it.
            keys.release("dom_hand", "index_pinch");
            keys.key_selection(over);
            keys.click("dom_hand", "index_pinch", 0.1);
            keys.key_selection(over);
            return;
        }
        FAIL() << "no key " << text;
    };
    tap("q");
    EXPECT_EQ(events(2), (Events{"key_down q", "key_up q"}));
    EXPECT_EQ(window->text, "q");
    tap("copy");
    // The combination is released in the order it was pressed, so Control_L comes up before c.
    EXPECT_EQ(events(4), (Events{"key_down Control_L", "key_down c", "key_up Control_L", "key_up c"}));
}

}  // namespace
}  // namespace zv
