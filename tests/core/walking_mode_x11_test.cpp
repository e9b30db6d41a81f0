// A walking mode built from its events.json record by the real mode controller, event mapper and
// handler registry, driven by scripted body gestures: the walking key reaches a real window and
// comes up there when the walk ends, when the mode changes mid-walk and when the controller closes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scripts/gesture_event_handlers/body_families.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/mode_controller.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/x11_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/x11_test_window.h"
#include "tests/support/xvfb.h"

namespace zv {
namespace {

using Events = std::vector<std::string>;

const char* kGestures = R"({"body": {
    "walking_left_state": {"leg_left": true},
    "walking_right_state": {"leg_right": true},
    "left_walking_extremity": {"touch_left": true},
    "right_walking_extremity": {"touch_right": true},
    "up_walking_extremity": {"touch_up": true},
    "down_walking_extremity": {"touch_down": true}
}})";

const char* kEvents = R"({"walking": {
    "type": "ExtremityWalkingEvent",
    "args": {},
    "bodypart_names_to_type": {"body": "body"},
    "triggers": {
        "set_displays": ["ExtremityWalkingActions", "set_displays"],
        "walking_triggered": ["ExtremityWalkingActions", "walking_trigger_action"],
        "extremity_triggered": ["ExtremityWalkingActions", "extremity_trigger_action"],
        "held": ["ExtremityWalkingActions", "held_action"],
        "extremity_released": ["ExtremityWalkingActions", "extremity_release_action"],
        "walking_released": ["ExtremityWalkingActions", "walking_release_action"],
        "clear": ["ExtremityWalkingActions", "clear_display"]
    }
}})";

const char* kModes = R"({
    "modes": {"walk": ["walking"], "rest": []},
    "iteration_order": {"walk": "rest", "rest": "walk"},
    "current_mode": "walk"
})";

// Long enough for the checks made while the key is held.
constexpr double kHoldPhase = 2.5;

class WalkingModeOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.ok()) << xvfb.error();
        // Keys stay down here for longer than the repeat delay: the server's own repeats would
        // stand between the program's key-downs and key-ups.
        ASSERT_EQ(xvfb.run({"xset", "r", "off"}), 0);
        window = std::make_unique<test::TestWindow>();
        ASSERT_TRUE(window->ok());
        auto x11 = std::make_shared<platform::X11OS>();  // with the library's real pause
        x11->set_cursor_position({50, 50});               // out of the fail-safe corners
        scoped = std::make_unique<platform::ScopedOS>(x11);

        data.copy_shipped("config.json");
        Config().get_editor().update("events/exercise_events/exercise_release_interval", kHoldPhase);
        // A trigger touched for one frame chooses its direction here.
        Config().get_editor().update("events/exercise_events/direction_choice_time", 0.0);
        for (const auto& [direction, key] : {std::pair{"up", "w"}, {"down", "s"}, {"left", "a"}, {"right", "d"}})
            Config().get_editor().update(std::string("events/extremity_walking/") + direction + "_key", key);
        data.write("gestures.json", kGestures);
        data.write("events.json", kEvents);
        data.write("mode_controller.json", kModes);
        register_module_kind("body", *body_kind);
        register_body_handler_families();
    }
    void TearDown() override {
        unregister_module_kind("body");
        scoped.reset();
    }

    // One frame in which the body shows these primitives (the others are false).
    void frame(std::map<std::string, bool> primitives) {
        for (const char* name : {"leg_left", "leg_right", "touch_left", "touch_right", "touch_up", "touch_down"})
            primitives.emplace(name, false);
        feed.parts = {{"body", std::move(primitives)}};
        model.process_frame(image);
    }
    Events events(size_t count) {
        platform::output_worker().drain();
        return window->collect(count);
    }
    Value counters() const {
        auto* e = dynamic_cast<ExerciseDisplayElement*>(view.element("exercise_display_element"));
        return e ? e->exercise_repeats() : Value();
    }

    test::Xvfb xvfb;
    std::unique_ptr<test::TestWindow> window;
    std::unique_ptr<platform::ScopedOS> scoped;
    test::TempDataFolder data;
    test::Feed feed;
    std::unique_ptr<ModuleKind> body_kind = test::make_kind("FakeBody", {"body"}, &feed);
    cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC3);
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
};

TEST_F(WalkingModeOnX11, TheWalkingKeyComesUpWhenTheWalkEndsAtAModeSwitchAndAtClose) {
    ModeController controller(model, &view);
    EXPECT_EQ(counters().repr(), "{'walking': 0}");

    // A step presses the walking key; it stays down while the leg is up.
    frame({{"leg_left", true}});
    frame({{"leg_left", true}});
    EXPECT_EQ(events(1), Events{"key_down w"});
    EXPECT_EQ(counters().repr(), "{'walking': 1}");

    // The walk ends: the key stays down through the hold phase, then comes up.
    frame({});
    const auto ended = std::chrono::steady_clock::now();
    auto frames_until = [&](double seconds) {
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            frame({});
        } while (std::chrono::steady_clock::now() - ended < std::chrono::duration<double>(seconds));
    };
    frames_until(0.1);
    EXPECT_TRUE(events(1).empty());
    frames_until(kHoldPhase + 0.2);
    EXPECT_EQ(events(1), Events{"key_up w"});

    // Touching the left trigger chooses the left key; a mode switch mid-walk lets it up.
    frame({{"touch_left", true}});
    frame({{"leg_right", true}});
    EXPECT_EQ(events(1), Events{"key_down a"});
    controller.set_next_mode("rest");
    controller.change_mode_if_needed();
    EXPECT_EQ(events(1), Events{"key_up a"});
    EXPECT_EQ(counters().repr(), "{}");

    // Back to walking: a step, then the controller closes.
    controller.set_next_mode("walk");
    controller.change_mode_if_needed();
    frame({{"leg_left", true}});
    EXPECT_EQ(events(1), Events{"key_down w"});
    controller.close();
    EXPECT_EQ(events(1), Events{"key_up w"});
    EXPECT_TRUE(model.events().empty());
}

}  // namespace
}  // namespace zv
