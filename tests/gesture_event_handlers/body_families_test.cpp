/*
 * Looks up gesture handler functions by family and function name in a registry and calls what
 * comes back. A lookup creates the objects its family needs, in slots the registry keeps by name,
 * so families that draw on the same display or circles share one object. The tests follow a call
 * from the lookup through those objects to the keys sent and to the overlay contents in the view.
 * They also cover lookups that fail, binding to events, and functions that outlive their registry.
 * The families have to be registered before the first lookup.
 */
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
    // The members are built before this body runs, so the registry exists before the families are
    // registered and before the two files are copied. That works because the tests make their
    // lookups later. The fixture is constructed anew for each test, so both registrations must
    // tolerate being repeated in one process.
    BodyFamiliesTest() {
        register_keyboard_families();
        register_body_handler_families();
        folder.copy_shipped("config.json");
        folder.copy_shipped("in_air_keyboard.json");
    }

    // The view belongs to the base class and is therefore destroyed after the registry that holds
    // its address. The callback ignores its argument.
    GestureEventHandlers registry{[](const std::optional<std::string>&) {}, &view};
};

// Slots appear in creation order, so each expected list has the objects a family depends on before
// the handler itself.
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
        // A new registry for each family, because slots left by an earlier family would hide what
        // this one creates by itself.
        GestureEventHandlers fresh{[](const std::optional<std::string>&) {}, &view};
        for (const auto& function : family.functions) {
            HandlerFunc f = fresh.get_handler_func(family.name, function);
            EXPECT_EQ(f.name.substr(0, f.name.find('.')), family.name);
        }
        // Checked after every function of the family was looked up: five or seven lookups still
        // leave a single copy of each object.
        EXPECT_EQ(fresh.slot_names(), family.created) << family.name;
    }
    // One display and one set of circles for every handler that needs them.
    for (const auto& family : families) registry.get_handler_func(family.name, family.functions.front());
    // Taken alone the families create 2 + 2 + 3 + 3 + 3 = 13 slots. Here there are 9, since the
    // exercise display and the circles are each needed three times but made once.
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
    // The expected list has one element, so the function name and the handler suffix must arrive
    // as a single part of the error.
    for (const auto& [handler, suffix] : cases)
        EXPECT_EQ(test::parts_of([&] { registry.get_handler_func(handler, "nope"); }),
                  S{std::string("Attempt to get an undefined event handler function:nope") + suffix});
    // A name that sounds plausible is refused like any other outside the family's four functions.
    EXPECT_THROW(registry.get_handler_func("InAirKeyboard", "clear_keyboard_keys"), RuntimeError);
}

TEST_F(BodyFamiliesTest, EveryExtremityLookupShowsTheCircles) {
    // The lookup fails on the function name, yet the circles are up afterwards: the handler is
    // built and shows them before the name is refused.
    EXPECT_THROW(registry.get_handler_func("ExtremityActions", "nope"), RuntimeError);
    // The shipped configuration activates the four walking triggers.
    EXPECT_EQ(circles().as_dict().size(), 4u);
    registry.get_handler_func("ExtremityActions", "clear_extremity_circles").func({});
    EXPECT_EQ(circles().as_dict().size(), 0u);
    // The returned function is dropped on purpose. The lookup alone has to bring back the circles
    // cleared just before.
    registry.get_handler_func("ExtremityActions", "held_action");
    EXPECT_EQ(circles().as_dict().size(), 4u);
    EXPECT_TRUE(registry.get<ExtremityActions>("_extremity_actions")->circles_displaying());
}

TEST_F(BodyFamiliesTest, FailedInAirKeyboardBuildIsRetried) {
    // Valid JSON without any layout or key, so the build fails in the keyboard handler itself,
    // after the two objects it depends on were made.
    folder.write("in_air_keyboard.json", R"({"layouts": {}, "holdable_special_keys": [], "keys": {}})");
    EXPECT_THROW(registry.get_handler_func("InAirKeyboard", "clear"), RuntimeError);
    // The failed handler leaves no slot behind, while its two dependencies stay. The second lookup
    // reuses them and adds only the third.
    EXPECT_EQ(registry.slot_names(), (S{"_keyboard", "_transcriber"}));
    folder.copy_shipped("in_air_keyboard.json");
    registry.get_handler_func("InAirKeyboard", "clear").func({});
    EXPECT_EQ(registry.slot_names(), (S{"_keyboard", "_transcriber", "_in_air_keyboard"}));
    EXPECT_NE(view.element("in_air_keyboard_element"), nullptr);
}

// The events' own declared calls, checked as the event mapper checks a binding.
TEST_F(BodyFamiliesTest, EventsBindToTheirHandlers) {
    using Triggers = std::vector<std::pair<std::string, std::string>>;
    // Each pair has the event's trigger name first and the handler's function name second. The
    // names often differ, as in "held" and "held_action". The list serves the walking event and
    // the three gamepad events.
    const Triggers walking{{"set_displays", "set_displays"},
                           {"walking_triggered", "walking_trigger_action"},
                           {"extremity_triggered", "extremity_trigger_action"},
                           {"held", "held_action"},
                           {"walking_released", "walking_release_action"},
                           {"extremity_released", "extremity_release_action"},
                           {"clear", "clear_display"}};
    struct Binding {
        const char* event_type;
        Value args;
        const char* handler;
        Triggers triggers;
    } bindings[] = {
        {"ExerciseEvent", Value::dict({{"exercise_name", "walking"}, {"mode", "no_equipment"}}), "ExerciseActions",
         {{"set_exercise_display", "set_exercise_display"},
          {"triggered", "trigger_action"},
          {"held", "held_action"},
          {"released", "release_action"},
          {"clear", "clear_exercise_display"}}},
        {"ExtremityTriggerEvent", Value::dict({{"extremity_name", "up_button"}}), "ExtremityActions",
         {{"set_extremity_circles", "set_extremity_circles"},
          {"triggered", "trigger_action"},
          {"held", "held_action"},
          {"released", "release_action"},
          {"clear", "clear_extremity_circles"}}},
        {"ExtremityWalkingEvent", Value(), "ExtremityWalkingActions", walking},
        {"GamepadMode1Event", Value(), "GamepadActions", walking},
        {"GamepadMode2Event", Value(), "GamepadActions", walking},
        {"GamepadMode3Event", Value(), "GamepadActions", walking},
        {"KeyboardActiveEvent", Value(), "InAirKeyboard", {{"move", "key_selection"}, {"clear", "clear"}}},
        {"KeyboardClickEvent", Value(), "InAirKeyboard", {{"click", "click"}, {"release", "release"}}},
    };
    for (const auto& b : bindings) {
        // Builds a real event from its arguments, with an empty Value for the types that are given
        // none here.
        SimpleGestureEventPtr event = GestureEvents::get_event(b.event_type).build(b.args);
        HandlerFunctions funcs;
        for (const auto& [trigger, function] : b.triggers)
            funcs.emplace_back(trigger, registry.get_handler_func(b.handler, function));
        // Only the binding is tested; none of the bound functions is called.
        EXPECT_NO_THROW(event->bind_handlers(funcs)) << b.event_type;
    }
}

TEST_F(BodyFamiliesTest, BoundFunctionsActOnTheSharedObjects) {
    // Looking up an extremity function shows its circles: before the gamepad shows its own.
    HandlerFunc release = registry.get_handler_func("ExtremityActions", "release_action");
    // Replaces the four circles shown by the lookup above with left_walking alone. In the opposite
    // order, that lookup would run after the gamepad's set.
    registry.get_handler_func("GamepadActions", "set_displays").func({std::vector<std::string>{"left_walking"}});
    registry.get_handler_func("GamepadActions", "walking_trigger_action").func({2, std::vector<std::string>{"w"}});
    // Another family updates the circle the gamepad put up. Without a key argument it changes the
    // circle and sends nothing.
    registry.get_handler_func("ExtremityWalkingActions", "extremity_trigger_action").func({"left_walking", 1});
    registry.get_handler_func("ExerciseActions", "trigger_action").func({"squat", true, "key_press", 1, "space"});
    release.func({"up_walking", "left_click", 1, nullptr});
    // The press holds space down while the click goes out.
    EXPECT_EQ(sent(), (S{"key_down scan:w", "key_down scan:space", "down left", "up left", "key_up scan:space"}));
    // The counter set to 2 through the gamepad and the squat counted through the exercise handler
    // end up in the same display.
    EXPECT_EQ(counters().repr(), "{'walking': 2, 'squat': 1}");
    EXPECT_EQ(circles().as_dict().at(Value("left_walking")).repr(), "((80, 240), True, 1, 30.0)");
}

TEST_F(BodyFamiliesTest, BoundFunctionsKeepTheirObjectsAfterTheRegistry) {
    // Declared outside the inner block so that it survives the registry it comes from.
    HandlerFunc trigger;
    {
        GestureEventHandlers short_lived{[](const std::optional<std::string>&) {}, &view};
        short_lived.get_handler_func("GamepadActions", "set_displays").func({std::vector<std::string>{"left_walking"}});
        trigger = short_lived.get_handler_func("GamepadActions", "extremity_trigger_action");
    }
    // The registry is gone by now. The function must keep the handler and its circles alive
    // itself, or this call would reach destroyed objects. The view it draws on belongs to the
    // fixture and still exists.
    trigger.func({"left_walking", 1, "w"});
    EXPECT_EQ(sent(), S{"key_down scan:w"});
    EXPECT_EQ(circles().as_dict().at(Value("left_walking")).repr(), "((80, 240), True, 1, 30.0)");
}

}  // namespace
}  // namespace zv
