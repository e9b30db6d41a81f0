// The modes shipped in data/ load through the real gesture loader, event mapper, handler
// registry and input modules: every event type, role, gesture, primitive, handler and function
// they name exists, every trigger is bound to a function of the shape it is called with, every
// voice command is a phrase the speech model can hear, and the held hand gesture steps through
// "iteration_order" from every mode, letting go of what the mode it leaves held.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "scripts/body_module/body_module.h"
#include "scripts/body_module/body_position.h"
#include "scripts/core/errors.h"
#include "scripts/hand_module/hand_module.h"
#include "scripts/hand_module/hand_position.h"
#include "scripts/head_module/head_module.h"
#include "scripts/head_module/head_position.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/speech_module/speech_module.h"
#include "scripts/speech_module/text_writer.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/json_text.h"
#include "scripts/tools/view.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/speech_recogniser.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

// The real kind of every module the shipped gestures use, and how a primitive name of that
// module is checked.
struct ShippedModule {
    const char* name;
    std::function<ModuleKind&()> kind;
    std::function<bool(const std::string&)> knows_primitive;
};

const std::vector<ShippedModule>& shipped_modules() {
    static const std::vector<ShippedModule> modules = {
        {"hand", HandModule::kind,
         [](const std::string& primitive) {
             try {
                 HandPosition::check_primitive_name(primitive);
                 return true;
             } catch (const Error&) {
                 return false;
             }
         }},
        {"head", HeadModule::kind,
         [](const std::string& primitive) {
             const auto& names = HeadPosition::primitive_names();
             return std::find(names.begin(), names.end(), primitive) != names.end();
         }},
        // A trigger of config.json or a state of the pose samples.
        {"body", BodyModule::kind,
         [](const std::string& primitive) {
             try {
                 BodyModule::kind().pre_initialize();
                 BodyPosition::check_gesture("", {Primitive(primitive, true)});
                 return true;
             } catch (const Error&) {
                 return false;
             }
         }},
        // A phrase whose every word the speech model's dictionary holds.
        {"speech", SpeechModule::kind,
         [](const std::string& primitive) {
             try {
                 ask_qola()->check_command(primitive);
                 return true;
             } catch (const Error&) {
                 return false;
             }
         }},
    };
    return modules;
}

class ShippedModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.copy_shipped_files();
        data.link_speech_model();
        data.link_models("body");
        load_package();
        use_real_kinds();
        test::use_recogniser_without_microphone();
    }
    // Other tests of this binary swap kinds for fake ones; so does the switching test here.
    void TearDown() override {
        use_real_kinds();
        set_recogniser_factory(nullptr);
    }
    static void use_real_kinds() {
        for (const auto& module : shipped_modules()) register_module_kind(module.name, module.kind());
    }
    // Fakes in place of the real kinds, each reporting what its feed holds.
    void use_fake_kinds() {
        for (const auto& module : shipped_modules()) {
            fakes.push_back(test::make_kind(module.name, module.kind().tracker_names, &feeds[module.name]));
            register_module_kind(module.name, *fakes.back());
        }
    }

    Value shipped(const std::string& name) const { return json_loads(data.read(name)); }
    NameSet event_names() const {
        NameSet names;
        for (const auto& entry : model.events()) names.insert(entry.first);
        return names;
    }
    static NameSet names_of(const Value& list) {
        NameSet names;
        for (const auto& v : list.items()) names.insert(v.as_text());
        return names;
    }

    test::TempDataFolder data;
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{os};
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
    std::map<std::string, test::Feed> feeds;
    std::vector<std::unique_ptr<ModuleKind>> fakes;
};

TEST_F(ShippedModesTest, IterationVisitsEveryModeAndBuildsItsEvents) {
    const Value modes = shipped("mode_controller.json");
    const std::string start = modes["current_mode"].as_text();
    NameSet all_modes;
    for (const auto& [name, events] : modes["modes"].as_dict()) all_modes.insert(name.as_text());
    ASSERT_TRUE(all_modes.count(start));

    ModeController controller(model, &view);
    NameSet visited;
    std::string mode = start;
    do {
        SCOPED_TRACE(mode);
        ASSERT_EQ(controller.get_current_mode(), mode);
        visited.insert(mode);
        EXPECT_EQ(event_names(), names_of(modes["modes"][mode]));
        EXPECT_FALSE(model.get_module_names().empty());
        ASSERT_NO_THROW(controller.set_next_mode());
        controller.change_mode_if_needed();
        mode = controller.get_current_mode();
    } while (mode != start && !visited.count(mode));
    EXPECT_EQ(mode, start);
    EXPECT_EQ(visited, all_modes);

    // Every mode can also be picked by name, from any other.
    for (const auto& to : all_modes) {
        controller.set_next_mode(to);
        controller.change_mode_if_needed();
        EXPECT_EQ(event_names(), names_of(modes["modes"][to])) << to;
    }
    controller.close();
    EXPECT_TRUE(model.events().empty());
}

TEST_F(ShippedModesTest, RecordsAndGesturesAgreeWithTheirModules) {
    const Value events = shipped("events.json");
    const Value gestures = shipped("gestures.json");
    NameSet trackers;
    for (const auto& [module, defs] : gestures.as_dict()) {
        const auto known = std::find_if(shipped_modules().begin(), shipped_modules().end(),
                                        [&](const ShippedModule& m) { return module.as_text() == m.name; });
        ASSERT_NE(known, shipped_modules().end()) << "no real module kind for " << module.str();
        for (const auto& tracker : known->kind().tracker_names) trackers.insert(tracker);
        for (const auto& [gesture, primitives] : defs.as_dict()) {
            EXPECT_FALSE(primitives.as_dict().empty()) << gesture.as_text();
            for (const auto& [primitive, state] : primitives.as_dict()) {
                EXPECT_TRUE(known->knows_primitive(primitive.as_text())) << gesture.as_text() << ": " << primitive.str();
                EXPECT_TRUE(state.is_bool());
            }
        }
    }
    const Value modes = shipped("mode_controller.json");
    NameSet used_events;
    for (const auto& [mode, names] : modes["modes"].as_dict())
        for (const auto& name : names.items()) used_events.insert(name.as_text());
    for (const auto& [name, record] : events.as_dict()) {
        EXPECT_TRUE(used_events.count(name.as_text())) << "no mode holds " << name.str();
        for (const auto& [tracker, role] : record["bodypart_names_to_type"].as_dict())
            EXPECT_TRUE(trackers.count(tracker.as_text())) << name.str() << ": " << tracker.str();
    }
}

// Fake modules stand in, so that the switching gesture can be shown on purpose: held for as
// many frames as the shipped record asks, it moves one mode along; held on, it moves no further;
// let go one frame short, it moves nothing.
// The first mode's left button, held down by the other hand meanwhile, comes up at the switch.
TEST_F(ShippedModesTest, HeldHandGestureStepsThroughEveryModeAndBack) {
    // Each fake reports its own body parts; only the hands ever show something.
    use_fake_kinds();
    test::Feed& hands = feeds.at("hand");

    const Value record = shipped("events.json")["next_mode"];
    ASSERT_EQ(record["type"].as_text(), "GesturesActiveEvent");
    const Value states = record["args"]["desired_gesture_states"];
    ASSERT_EQ(states.size(), 1u);
    const std::string role = states.as_dict().begin()->first.as_text();
    const std::string gesture = states[role].as_dict().begin()->first.as_text();
    std::string tracker;
    for (const auto& [name, r] : record["bodypart_names_to_type"].as_dict())
        if (r.as_text() == role) tracker = name.as_text();
    const int frames_nr = static_cast<int>(record["args"]["frames_nr"].as_int());
    ASSERT_GT(frames_nr, 1);
    const Value primitives = shipped("gestures.json")["hand"][gesture];
    ASSERT_FALSE(primitives.is_none()) << gesture;

    const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    ModeController controller(model, &view);
    // One turn of the frame loop, with the gesture shown or not.
    bool pressing = true;
    test::SteppedClock clock;
    auto frame = [&](bool shown) {
        clock.frame();
        hands.parts.clear();
        if (shown)
            for (const auto& [primitive, state] : primitives.as_dict())
                hands.parts[tracker][primitive.as_text()] = state.as_bool();
        if (pressing) hands.parts["Right"]["index_pinched"] = true;
        controller.change_mode_if_needed();
        model.process_frame(image);
    };

    const Value modes = shipped("mode_controller.json");
    const std::string start = controller.get_current_mode();
    ASSERT_EQ(start, "hand_mouse");
    std::string mode = start;
    size_t visits = 0;
    do {
        SCOPED_TRACE(mode);
        for (int i = 1; i < frames_nr; ++i) frame(true);
        for (int i = 0; i < frames_nr; ++i) frame(false);  // let go one frame short
        for (int i = 0; i < frames_nr; ++i) frame(true);
        EXPECT_EQ(controller.get_current_mode(), mode) << "the switch waits for the next frame";
        for (int i = 0; i < 2 * frames_nr; ++i) frame(true);
        const std::string next = modes["iteration_order"][mode].as_text();
        ASSERT_EQ(controller.get_current_mode(), next) << "holding on must not move further";
        if (pressing) {
            std::vector<std::string> buttons;
            for (const auto& line : os->log())
                if (line.rfind("down ", 0) == 0 || line.rfind("up ", 0) == 0) buttons.push_back(line);
            EXPECT_EQ(buttons, (std::vector<std::string>{"down left", "up left"}));
            pressing = false;
        }
        frame(false);
        mode = next;
        ++visits;
    } while (mode != start && visits < modes["modes"].size());
    EXPECT_EQ(mode, start);
    EXPECT_EQ(visits, modes["modes"].size());
    controller.close();
}

// A config.json kept from before the game-key setting, or one that breaks it: every mode that
// sends game keys is refused at the switch with one message, the others are entered.
TEST_F(ShippedModesTest, EveryModeWithGameKeysIsRefusedAtTheSwitchWithoutItsSetting) {
    use_fake_kinds();
    const Value modes = shipped("mode_controller.json")["modes"];
    const NameSet game_key_modes{"walking", "exercise", "gamepad_1", "gamepad_2", "gamepad_3"};
    const struct {
        Value setting;
        std::string error;
    } cases[] = {
        {Value::dict(), "KeyError: JSON path does not exist: handlers/game_keys/press_duration"},
        {Value::dict({{"press_duration", 40}}),
         "ValueError: \"handlers/game_keys/press_duration\" must be seconds from 0 to 1, not 40.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.repr());
        Config().get_editor().add("handlers", c.setting, "game_keys");
        ModeController controller(model, &view);
        const std::string start = controller.get_current_mode();
        ASSERT_FALSE(game_key_modes.count(start));
        for (const auto& [name, events] : modes.as_dict()) {
            const std::string mode = name.as_text();
            testing::internal::CaptureStderr();
            controller.set_next_mode(mode);
            controller.change_mode_if_needed();
            const std::string err = testing::internal::GetCapturedStderr();
            if (game_key_modes.count(mode)) {
                EXPECT_EQ(err, "Could not switch to the mode " + mode + ": " + c.error + "\n");
                EXPECT_EQ(controller.get_current_mode(), start);
            } else {
                EXPECT_EQ(err, "") << mode;
                EXPECT_EQ(controller.get_current_mode(), mode);
                controller.set_next_mode(start);
                controller.change_mode_if_needed();
            }
        }
        controller.close();
    }
}

// A mode that cannot start (here both face modes, through a face-click setting out of range) is
// skipped by the held next-mode gesture with its message, for the next mode that can; the cycle
// goes on round from there and skips them again.
TEST_F(ShippedModesTest, HeldNextModeSkipsModesThatCannotStart) {
    use_fake_kinds();
    test::Feed& hands = feeds.at("hand");
    Config().get_editor().update("events/mouth_events/trigger_count", Value(0));
    const Value record = shipped("events.json")["next_mode"];
    const Value states = record["args"]["desired_gesture_states"];
    const std::string role = states.as_dict().begin()->first.as_text();
    const std::string gesture = states[role].as_dict().begin()->first.as_text();
    std::string tracker;
    for (const auto& [name, r] : record["bodypart_names_to_type"].as_dict())
        if (r.as_text() == role) tracker = name.as_text();
    const Value primitives = shipped("gestures.json")["hand"][gesture];
    const int frames_nr = static_cast<int>(record["args"]["frames_nr"].as_int());

    const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    ModeController controller(model, &view);
    test::SteppedClock clock;
    auto hold_next_mode = [&] {
        for (int i = 0; i < 3 * frames_nr; ++i) {
            clock.frame();
            hands.parts.clear();
            if (i < 2 * frames_nr)
                for (const auto& [primitive, state] : primitives.as_dict())
                    hands.parts[tracker][primitive.as_text()] = state.as_bool();
            controller.change_mode_if_needed();
            model.process_frame(image);
        }
    };
    controller.set_next_mode("keyboard");
    controller.change_mode_if_needed();
    const std::string refused = "RuntimeError: OpenMouthEvent: events/mouth_events/trigger_count must be a whole "
                                "number from 1, not 0";
    for (int turn = 0; turn < 2; ++turn) {
        testing::internal::CaptureStderr();
        hold_next_mode();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Could not switch to the mode head_mouse: " + refused + "\nCould not switch to the mode nose_pointer: " +
                      refused + "\n");
        EXPECT_EQ(controller.get_current_mode(), "voice");
        EXPECT_EQ(json_loads(data.read("mode_controller.json"))["current_mode"], Value("voice"));
        if (turn == 1) break;
        for (int step = 0; step < 10; ++step) hold_next_mode();  // round to keyboard again
        EXPECT_EQ(controller.get_current_mode(), "keyboard");
    }
    controller.close();
}

}  // namespace
}  // namespace zv
