/*
 * Looks handler functions up by name in a GestureEventHandlers registry, then checks the argument
 * shapes they accept, the error for an unknown name and the effect of calling them. Key events go
 * to a RecordingOS, so a lookup, a call and the recorded log form one path from name to key. A
 * lookup also creates the handler object in a named slot that later lookups reuse, and
 * slot_names() makes that sharing visible.
 */
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_event_handlers/handler_families.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

class KeyboardFamiliesTest : public ::testing::Test {
protected:
    // The registry member is already built when this body registers the families, so lookups must
    // find families added after its construction.
    KeyboardFamiliesTest() : scoped(rec) {
        rec->set_library_pause(std::chrono::milliseconds(0));
        register_keyboard_families();
    }
    // Declared before scoped, because members are initialised in declaration order and scoped is
    // built from it.
    std::shared_ptr<platform::RecordingOS> rec = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped;
    View view{View::Settings{480, 640, "test"}, true, true};
    GestureEventHandlers registry{[](const std::optional<std::string>&) {}, &view};
};

// A call that throws nothing yields text no expected message equals, so the comparison fails.
// Another exception type than RuntimeError escapes to the test.
std::string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(KeyboardFamiliesTest, KeyboardFunctionsShareOneKeyboardAndDeclareTheirArguments) {
    for (const auto& name : keyboard::shortcut_names()) {
        HandlerFunc f = registry.get_handler_func("Keyboard", name);
        EXPECT_TRUE(f.accepts.accepts(CallShape{})) << name;
    }
    EXPECT_EQ(registry.slot_names(), std::vector<std::string>{"_keyboard"});

    HandlerFunc hotkey = registry.get_handler_func("Keyboard", "hotkey_combination");
    EXPECT_TRUE(hotkey.accepts.accepts(CallShape{{arg::Text, arg::Text, arg::Text}}));
    EXPECT_TRUE(hotkey.accepts.accepts(CallShape{}));
    HandlerFunc combo = registry.get_handler_func("Keyboard", "key_combination");
    EXPECT_TRUE(combo.accepts.accepts(CallShape{{arg::TextList}}));
    EXPECT_FALSE(combo.accepts.accepts(CallShape{}));

    registry.get_handler_func("Keyboard", "copy").func({});
    hotkey.func({"alt", "f4"});
    combo.func({std::vector<std::string>{"ctrl", "c"}});
    // Read without draining the output worker, so the calls must have recorded their keys before
    // returning. The chord route lets keys up in reverse (f4, then alt), the controller route in
    // list order (ctrl, then c).
    EXPECT_EQ(rec->log(),
              (std::vector<std::string>{"key_down chord:ctrl", "key_down chord:c", "key_up chord:c",
                                        "key_up chord:ctrl", "key_down chord:alt", "key_down chord:f4",
                                        "key_up chord:f4", "key_up chord:alt", "key_down controller:ctrl",
                                        "key_down controller:c", "key_up controller:ctrl", "key_up controller:c"}));
}

TEST_F(KeyboardFamiliesTest, UndefinedFunctionsNameTheirHandler) {
    // press and type_write are methods of the keyboard object yet not lookup names. The text after
    // "from" is the handler's own label, which can differ from the lookup key: EditConfigFile
    // reports EyeEventSwitch.
    struct Case {
        const char* handler;
        const char* function;
        const char* message;
    } cases[] = {
        {"Keyboard", "press", "Attempt to get an undefined event handler function:press from Keyboard"},
        {"Keyboard", "type_write", "Attempt to get an undefined event handler function:type_write from Keyboard"},
        {"Transcriber", "start", "Attempt to get an undefined event handler function:start from askqola transcriber"},
        {"EditConfigFile", "switch_boolean",
         "Attempt to get an undefined event handler function:switch_boolean from EyeEventSwitch"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of([&] { registry.get_handler_func(c.handler, c.function); }), c.message);
    // The objects were created before the names were examined.
    EXPECT_EQ(registry.slot_names(), (std::vector<std::string>{"_keyboard", "_transcriber", "_edit_config"}));
}

TEST_F(KeyboardFamiliesTest, EyeGazeSwitchFlipsTheSettingEachCall) {
    test::TempDataFolder folder;
    folder.write("config.json", R"({"handlers": {"eye_mode_switch": {"enable": true}}})");
    HandlerFunc a = registry.get_handler_func("EditConfigFile", "on_off_eye_gaze");
    // A second lookup, to show that both callables flip the same stored setting: true becomes
    // false through a, then true again through b.
    HandlerFunc b = registry.get_handler_func("EditConfigFile", "on_off_eye_gaze");
    a.func({});
    EXPECT_FALSE(Config().get_data("handlers/eye_mode_switch/enable").as_bool());
    b.func({});
    EXPECT_TRUE(Config().get_data("handlers/eye_mode_switch/enable").as_bool());
    EXPECT_EQ(registry.slot_names(), std::vector<std::string>{"_edit_config"});
}

TEST_F(KeyboardFamiliesTest, TranscriberIsSharedAndNeedsNoArguments) {
    HandlerFunc start = registry.get_handler_func("Transcriber", "start_transcribe");
    HandlerFunc stop = registry.get_handler_func("Transcriber", "stop_transcribe");
    EXPECT_TRUE(start.accepts.accepts(CallShape{}));
    EXPECT_EQ(registry.slot_names(), std::vector<std::string>{"_transcriber"});
    stop.func({});  // before any start: nothing happens
    EXPECT_EQ(view.element("transcribe_element"), nullptr);
}

}  // namespace
}  // namespace zv
