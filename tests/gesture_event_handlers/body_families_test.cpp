#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/body_families.h"
#include "scripts/gesture_event_handlers/extremity_actions.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_event_handlers/handler_families.h"
#include "scripts/gesture_events/gesture_events.h"
#include "tests/gesture_event_handlers/body_fixture.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using S = std::vector<std::string>;

class BodyFamiliesTest : public test::BodyTest {
protected:
    BodyFamiliesTest() {
        register_keyboard_families();
        register_body_handler_families();
        folder.copy_shipped("config.json");
        folder.copy_shipped("in_air_keyboard.json");
    }

    GestureEventHandlers registry{[](const std::optional<std::string>&) {}, &view};
};

TEST_F(BodyFamiliesTest, EveryFunctionNameAndTheObjectsItCreates) {
    struct Family {
        const char* name;
        S functions;
        S created;  // on a fresh registry, in order
    } families[] = {
        {"ExerciseActions",
         {"set_exercise_display", "trigger_action", "held_action", "release_action", "clear_exercise_display"},
         {"_exercise_display", "_exercise_actions"}},
        {"ExtremityActions",
         {"set_extremity_circles", "trigger_action", "held_action", "release_action", "clear_extremity_circles"},
         {"_extremity_circles", "_extremity_actions"}},
        {"ExtremityWalkingActions",
         {"set_displays", "walking_trigger_action", "extremity_trigger_action", "held_action",
          "extremity_release_action", "walking_release_action", "clear_display"},
         {"_exercise_display", "_extremity_circles", "_extremity_walking_actions"}},
        {"GamepadActions",
         {"set_displays", "walking_trigger_action", "extremity_trigger_action", "held_action",
          "extremity_release_action", "walking_release_action", "clear_display"},
         {"_exercise_display", "_extremity_circles", "_gamepad_actions"}},
        {"InAirKeyboard", {"key_selection", "click", "release", "clear"}, {"_keyboard", "_transcriber", "_in_air_keyboard"}},
    };
    for (const auto& family : families) {
        GestureEventHandlers fresh{[](const std::optional<std::string>&) {}, &view};
        for (const auto& function : family.functions) {
            HandlerFunc f = fresh.get_handler_func(family.name, function);
            EXPECT_EQ(f.name.substr(0, f.name.find('.')), family.name);
        }
        EXPECT_EQ(fresh.slot_names(), family.created) << family.name;
    }
    // One display and one set of circles for every handler that needs them.
    for (const auto& family : families) registry.get_handler_func(family.name, family.functions.front());
    EXPECT_EQ(registry.slot_names(), (S{"_exercise_display", "_exercise_actions", "_extremity_circles", "_extremity_actions",
                                        "_extremity_walking_actions", "_gamepad_actions", "_keyboard", "_transcriber",
                                        "_in_air_keyboard"}));
}

TEST_F(BodyFamiliesTest, UndefinedFunctionsNameTheirHandler) {
    const std::pair<const char*, const char*> cases[] = {
        {"ExerciseActions", " from ExerciseActions"},
        {"ExtremityActions", " from ExtremityActions"},
        {"ExtremityWalkingActions", " from ExtremityWalkingActions"},
        {"GamepadActions", " from GamepadActions"},
        {"InAirKeyboard", " from InAirKeyboard"},
    };
    for (const auto& [handler, suffix] : cases)
        EXPECT_EQ(test::parts_of([&] { registry.get_handler_func(handler, "nope"); }),
                  S{std::string("Attempt to get an undefined event handler function:nope") + suffix});
    EXPECT_THROW(registry.get_handler_func("InAirKeyboard", "clear_keyboard_keys"), RuntimeError);
}

TEST_F(BodyFamiliesTest, EveryExtremityLookupShowsTheCircles) {
    EXPECT_THROW(registry.get_handler_func("ExtremityActions", "nope"), RuntimeError);
    // The shipped configuration activates the four walking triggers.
    EXPECT_EQ(circles().as_dict().size(), 4u);
    registry.get_handler_func("ExtremityActions", "clear_extremity_circles").func({});
    EXPECT_EQ(circles().as_dict().size(), 0u);
    registry.get_handler_func("ExtremityActions", "held_action");
    EXPECT_EQ(circles().as_dict().size(), 4u);
    EXPECT_TRUE(registry.get<ExtremityActions>("_extremity_actions")->circles_displaying());
}

TEST_F(BodyFamiliesTest, FailedInAirKeyboardBuildIsRetried) {
    folder.write("in_air_keyboard.json", R"({"layouts": {}, "holdable_special_keys": [], "keys": {}})");
    EXPECT_THROW(registry.get_handler_func("InAirKeyboard", "clear"), RuntimeError);
    EXPECT_EQ(registry.slot_names(), (S{"_keyboard", "_transcriber"}));
    folder.copy_shipped("in_air_keyboard.json");
    registry.get_handler_func("InAirKeyboard", "clear").func({});
    EXPECT_EQ(registry.slot_names(), (S{"_keyboard", "_transcriber", "_in_air_keyboard"}));
    EXPECT_NE(view.element("in_air_keyboard_element"), nullptr);
}

// The calls the body events make on each trigger, as the handler functions must accept them.
TEST_F(BodyFamiliesTest, BodyEventCallsAreAccepted) {
    const ArgKinds text = arg::Text, number = arg::Number, texts = arg::TextList, none = arg::None;
    struct Case {
        const char* handler;
        const char* function;
        std::vector<CallShape> calls;
        std::vector<CallShape> refused;
    } cases[] = {
        {"ExerciseActions", "set_exercise_display", {{{}}, {{texts}}}, {{{text}}}},
        {"ExerciseActions", "trigger_action",
         {{{text, arg::Bool, text, number, text}}, {{text, arg::Bool, text, number, none}}, {{text, arg::Bool, text}}},
         {{{text, number, text}}}},
        {"ExerciseActions", "held_action", {{{text, text}}, {{text}}}, {{}}},
        {"ExerciseActions", "release_action", {{{text, text}}, {{text, none}}}, {{{number}}}},
        {"ExerciseActions", "clear_exercise_display", {{{}}}, {{{text}}}},
        {"ExtremityActions", "set_extremity_circles", {{{}}}, {}},
        {"ExtremityActions", "trigger_action", {{{text, text, number, text}}}, {{{text, text, text}}}},
        {"ExtremityActions", "held_action", {{{text, text}}}, {}},
        {"ExtremityActions", "release_action", {{{text, text, number, text}}}, {}},
        {"ExtremityWalkingActions", "set_displays", {{{}}}, {{{texts}}}},
        {"ExtremityWalkingActions", "walking_trigger_action", {{{number, text}}}, {{{number, texts}}}},
        {"ExtremityWalkingActions", "extremity_trigger_action", {{{text, number}}}, {{{text, number, text}}}},
        {"ExtremityWalkingActions", "held_action", {{{text}}}, {}},
        {"ExtremityWalkingActions", "extremity_release_action", {{{text, number}}}, {}},
        {"ExtremityWalkingActions", "walking_release_action", {{{text}}}, {}},
        {"GamepadActions", "set_displays", {{{texts}}}, {{}}},
        {"GamepadActions", "walking_trigger_action", {{{number, texts}}}, {{{number, text}}}},
        {"GamepadActions", "extremity_trigger_action", {{{text, number, text}}, {{text, number}}}, {}},
        {"GamepadActions", "held_action", {{{texts}}}, {}},
        {"GamepadActions", "extremity_release_action", {{{text, number, text}}, {{text, number}}}, {}},
        {"GamepadActions", "walking_release_action", {{{texts}}}, {}},
        {"GamepadActions", "clear_display", {{{}}}, {}},
    };
    for (const auto& c : cases) {
        const HandlerFunc f = registry.get_handler_func(c.handler, c.function);
        for (const auto& call : c.calls) EXPECT_TRUE(f.accepts.accepts(call)) << f.name << describe_call(call);
        for (const auto& call : c.refused) EXPECT_FALSE(f.accepts.accepts(call)) << f.name << describe_call(call);
    }
}

// The events' own declared calls, checked as the event mapper checks a binding.
TEST_F(BodyFamiliesTest, EventsBindToTheirHandlers) {
    struct Binding {
        const char* event_type;
        const char* handler;
        std::vector<std::pair<std::string, std::string>> triggers;
    } bindings[] = {
        {"KeyboardActiveEvent", "InAirKeyboard", {{"move", "key_selection"}, {"clear", "clear"}}},
        {"KeyboardClickEvent", "InAirKeyboard", {{"click", "click"}, {"release", "release"}}},
    };
    for (const auto& b : bindings) {
        SimpleGestureEventPtr event = GestureEvents::get_event(b.event_type).build(Value());
        HandlerFunctions funcs;
        for (const auto& [trigger, function] : b.triggers)
            funcs.emplace_back(trigger, registry.get_handler_func(b.handler, function));
        EXPECT_NO_THROW(event->bind_handlers(funcs)) << b.event_type;
    }
}

TEST_F(BodyFamiliesTest, BoundFunctionsActOnTheSharedObjects) {
    // Looking up an extremity function shows its circles: before the gamepad shows its own.
    HandlerFunc release = registry.get_handler_func("ExtremityActions", "release_action");
    registry.get_handler_func("GamepadActions", "set_displays").func({std::vector<std::string>{"left_walking"}});
    registry.get_handler_func("GamepadActions", "walking_trigger_action").func({2, std::vector<std::string>{"w"}});
    registry.get_handler_func("ExtremityWalkingActions", "extremity_trigger_action").func({"left_walking", 1});
    registry.get_handler_func("ExerciseActions", "trigger_action").func({"squat", true, "key_press", 1, "space"});
    release.func({"up_walking", "left_click", 1, nullptr});
    EXPECT_EQ(sent(), (S{"key_down scan:w", "key_down scan:space", "key_up scan:space", "down left", "up left"}));
    EXPECT_EQ(counters().repr(), "{'walking': 2, 'squat': 1}");
    EXPECT_EQ(circles().as_dict().at(Value("left_walking")).repr(), "((560, 240), True, 1)");
}

}  // namespace
}  // namespace zv
