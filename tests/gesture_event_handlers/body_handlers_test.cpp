/*
 * Drives the exercise counters, the extremity circles and the four action handlers directly,
 * without a registry. Each test calls a handler, then compares the keys and clicks that reached
 * the recording backend and the values last handed to the overlays. The handlers work on the
 * fixture's one counter display and one set of circles, so a change made through one shows in what
 * the next finds. Reading the sent log also empties it, so each check covers only the calls since
 * the previous one.
 */
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/exercise_actions.h"
#include "scripts/gesture_event_handlers/exercise_display.h"
#include "scripts/gesture_event_handlers/extremity_actions.h"
#include "scripts/gesture_event_handlers/extremity_circles.h"
#include "scripts/gesture_event_handlers/extremity_walking_actions.h"
#include "scripts/gesture_event_handlers/gamepad_actions.h"
#include "scripts/tools/config.h"
#include "tests/gesture_event_handlers/body_fixture.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using Log = std::vector<std::string>;

// Six triggers are activated: a, c and the four walking ones. The trigger "crooked" has three
// coordinates to provoke an error, and is inactive so that showing all activated triggers does not
// run into it. The two exercise modes have no name in common, which makes a change of mode visible
// in the counters.
constexpr const char* kConfig = R"({
  "modules": {"body": {"mode": "no_equipment", "extremity_circle_radius": 25.0}},
  "handlers": {"game_keys": {"press_duration": 0.04}},
  "body_gestures": {
    "extremity_triggers": {
      "a": {"coordinates": [100, 200], "activated": true},
      "b": {"coordinates": [300, 200], "activated": false},
      "c": {"coordinates": [500, 100], "activated": true},
      "crooked": {"coordinates": [1, 2, 3], "activated": false},
      "left_walking": {"coordinates": [560, 240], "activated": true},
      "right_walking": {"coordinates": [80, 240], "activated": true},
      "up_walking": {"coordinates": [320, 40], "activated": true},
      "down_walking": {"coordinates": [480, 440], "activated": true}
    },
    "exercises": {
      "no_equipment": {"squat": {"activated": true}, "lunge": {"activated": false}, "jack": {"activated": true}},
      "equipment": {"curl": {"activated": true}}
    }
  }
})";

// The body handlers with their own settings.
class BodyHandlersTest : public test::BodyTest {
protected:
    // Runs after display and extremity_circles are constructed, so neither can have taken its
    // settings from this file at construction. The handlers built inside the tests come later and
    // can.
    BodyHandlersTest() { folder.write("config.json", kConfig); }

    ExerciseDisplay display{view};
    ExtremityCircles extremity_circles{view};
};

// Keeps the order of the pairs. The tests compare printed forms, so the order of the entries
// counts as well as their values.
Value counts(std::vector<std::pair<Value, Value>> items) { return Value::dict(std::move(items)); }
// Builds one overlay entry: centre, whether it is active, repeats, radius. The default radius
// matches kConfig. It is a double because the printed form shows 25.0, not 25.
Value circle(int x, int y, bool on, int repeats, double radius = 25) {
    return Value::tuple({Value::tuple({x, y}), on, repeats, radius});
}

// The display remembers two things besides what is shown: the list of names last set and the
// running counters. Clearing empties only what is shown.
TEST_F(BodyHandlersTest, CounterDisplaySequence) {
    EXPECT_TRUE(counters().is_none());  // nothing handed over before the first operation
    display.set_exercise_display(std::vector<std::string>{"A", "B"});
    EXPECT_EQ(counters().repr(), counts({{"A", 0}, {"B", 0}}).repr());
    display.update_exercise_repeats("B", 3);
    // C was not in the list that was set. It gets a counter at the end but does not join the
    // stored list.
    display.update_exercise_repeats("C", 1);
    EXPECT_EQ(counters().repr(), counts({{"A", 0}, {"B", 3}, {"C", 1}}).repr());
    display.clear_exericse_display();
    EXPECT_EQ(counters().repr(), "{}");
    display.update_exercise_repeats("B", 4);  // the kept counters come back with the new one
    EXPECT_EQ(counters().repr(), counts({{"A", 0}, {"B", 4}, {"C", 1}}).repr());
    display.set_exercise_display();  // the stored list again, at 0; C is gone
    EXPECT_EQ(counters().repr(), counts({{"A", 0}, {"B", 0}}).repr());
    // A repeated name gives one counter.
    display.set_exercise_display(std::vector<std::string>{"A", "A"});
    EXPECT_EQ(counters().repr(), counts({{"A", 0}}).repr());
    // An empty list is not the same as no argument: it shows nothing, where a call without one
    // would bring back the stored names.
    display.set_exercise_display(std::vector<std::string>{});
    EXPECT_EQ(counters().repr(), "{}");
}

TEST_F(BodyHandlersTest, CircleSequence) {
    EXPECT_TRUE(circles().is_none());
    // The second "a" adds no further circle.
    extremity_circles.set_extremity_circles_dict(std::vector<std::string>{"a", "b", "a"});
    extremity_circles.update_extremity_circle("a", 3, true);
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, true, 3)}, {"b", circle(300, 200, false, 0)}}).repr());
    extremity_circles.update_extremity_circle("b", 1, false);
    // With only a name, the circle goes back to inactive and 0 repeats.
    extremity_circles.update_extremity_circle("a");
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, 0)}, {"b", circle(300, 200, false, 1)}}).repr());

    extremity_circles.clear_extremity_circles();
    EXPECT_EQ(circles().repr(), "{}");
    // An update after a clear brings back every kept circle, not just the updated one: "a" returns
    // with the state it had before.
    extremity_circles.update_extremity_circle("b", 2, true);
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, 0)}, {"b", circle(300, 200, true, 2)}}).repr());

    // Without names: the names, centres and radius of the last call with names, even after a
    // change; with names, the radius the body module tests touches against now.
    Config().get_editor().update("body_gestures/extremity_triggers/a/coordinates", Value::list({1, 1}));
    Config().get_editor().update("modules/body/extremity_circle_radius", Value(40.5));
    // Both settings have just changed, yet "a" stays at (100, 200) with radius 25, and the repeats
    // and active flags start over.
    extremity_circles.set_extremity_circles_dict();
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, 0)}, {"b", circle(300, 200, false, 0)}}).repr());
    // Naming the triggers reads the configuration again, so "b" now gets radius 40.5.
    extremity_circles.set_extremity_circles_dict(std::vector<std::string>{"b"});
    EXPECT_EQ(circles().repr(), counts({{"b", circle(300, 200, false, 0, 40.5)}}).repr());
    extremity_circles.set_extremity_circles_dict(std::vector<std::string>{"a", "b"});

    // A name without a circle has no centre: the element leaves it out of the drawing.
    extremity_circles.update_extremity_circle("z", 1, true);
    // Index 0 of an entry is its centre.
    EXPECT_TRUE(circles().as_dict().at(Value("z"))[0].is_none());
}

TEST_F(BodyHandlersTest, CircleSetThatFailsChangesNothing) {
    extremity_circles.set_extremity_circles_dict(std::vector<std::string>{"a"});
    // The valid "b" comes before the missing name, so a version that stored circles one by one
    // would have taken "b" over before failing.
    EXPECT_THROW(extremity_circles.set_extremity_circles_dict(std::vector<std::string>{"b", "missing"}), KeyError);
    EXPECT_EQ(test::parts_of([&] {
                  extremity_circles.set_extremity_circles_dict(std::vector<std::string>{"crooked"});
              }),
              (Log{"The coordinates of extremity trigger 'crooked' are not two numbers: ", "[1, 2, 3]"}));
    // Without names the last successful set is used. Only "a" may appear; a trace of "b" or
    // "crooked" would mean that a failed call had altered the stored set.
    extremity_circles.set_extremity_circles_dict();
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, 0)}}).repr());
}

// A press or click goes out on the trigger, and only if the exercise matches. With key_down the
// match makes no difference: the key goes down on the trigger, again on each hold, and up on
// release. An unknown action such as "jump" sends nothing and raises no error.
TEST_F(BodyHandlersTest, ExerciseActionTable) {
    ExerciseActions actions(display);
    struct Case {
        const char* action;
        bool matching;
        Log triggered, held, released;
    } cases[] = {
        {"key_press", true, {"key_down scan:space", "key_up scan:space"}, {}, {}},
        {"key_press", false, {}, {}, {}},
        {"left_click", true, {"down left", "up left"}, {}, {}},
        {"left_click", false, {}, {}, {}},
        {"right_click", true, {"down right", "up right"}, {}, {}},
        {"key_down", true, {"key_down scan:space"}, {"key_down scan:space"}, {"key_up scan:space"}},
        {"key_down", false, {"key_down scan:space"}, {"key_down scan:space"}, {"key_up scan:space"}},
        {"jump", true, {}, {}, {}},
    };
    // Raised before each trigger, so the counter reads 1 in the first case and 8 in the last.
    int repeats = 0;
    for (const auto& c : cases) {
        actions.trigger_action("squat", c.matching, c.action, ++repeats, "space");
        EXPECT_EQ(sent(), c.triggered) << c.action << " " << c.matching;
        // The counter shows every repetition, acted on or not.
        EXPECT_EQ(counters().repr(), counts({{"squat", repeats}}).repr());
        actions.held_action(c.action, "space");
        EXPECT_EQ(sent(), c.held) << c.action;
        // The release prints its line for every action, including those that send no key, so the
        // output is captured and compared each time.
        testing::internal::CaptureStdout();
        actions.release_action(c.action, "space");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "RELEASED\n");
        EXPECT_EQ(sent(), c.released) << c.action;
    }
}

TEST_F(BodyHandlersTest, ExerciseCounterShownOnceUntilCleared) {
    ExerciseActions actions(display);
    actions.set_exercise_display();  // the activated exercises of the current mode, in config order
    EXPECT_EQ(counters().repr(), counts({{"squat", 0}, {"jack", 0}}).repr());
    EXPECT_TRUE(actions.exercises_displaying());
    // The action "none" sends nothing but still moves the counter to 2, which gives the next check
    // a value that a reset would lose.
    actions.trigger_action("jack", true, "none", 2);
    // Ignored, because the counters are already displaying: neither the names nor the count of 2
    // change.
    actions.set_exercise_display(std::vector<std::string>{"other"});
    EXPECT_EQ(counters().repr(), counts({{"squat", 0}, {"jack", 2}}).repr());

    actions.clear_exercise_display();
    EXPECT_FALSE(actions.exercises_displaying());
    EXPECT_EQ(counters().repr(), "{}");
    // The mode is read when the counters are set, not when the handler is built, so the same
    // handler now shows the other mode's exercise.
    Config().get_editor().update("modules/body/mode", "equipment");
    actions.set_exercise_display();
    EXPECT_EQ(counters().repr(), counts({{"curl", 0}}).repr());

    actions.clear_exercise_display();
    Config().get_editor().update("modules/body/mode", "unknown");
    EXPECT_THROW(actions.set_exercise_display(), KeyError);
    // The flag is raised only by a successful call. Were it set after a failure, later calls would
    // be ignored with nothing on screen.
    EXPECT_FALSE(actions.exercises_displaying());
}

// Unlike the exercise handler, this one sends presses and clicks on release. Only key_down acts on
// the trigger and while held.
TEST_F(BodyHandlersTest, ExtremityActionTable) {
    ExtremityActions actions(extremity_circles);
    actions.set_extremity_circles(std::vector<std::string>{"a"});
    struct Case {
        const char* action;
        Log triggered, held, released;
    } cases[] = {
        {"key_down", {"key_down scan:w"}, {"key_down scan:w"}, {"key_up scan:w"}},
        {"key_press", {}, {}, {"key_down scan:w", "key_up scan:w"}},
        {"left_click", {}, {}, {"down left", "up left"}},
        {"right_click", {}, {}, {"down right", "up right"}},
        {"wave", {}, {}, {}},
    };
    int repeats = 0;
    for (const auto& c : cases) {
        // The trigger shows the count so far and the release shows one more. The first case
        // therefore goes from active with 0 to inactive with 1, and the last ends at 5.
        actions.trigger_action("a", c.action, repeats, "w");
        EXPECT_EQ(sent(), c.triggered) << c.action;
        EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, true, repeats)}}).repr());
        actions.held_action(c.action, "w");
        EXPECT_EQ(sent(), c.held) << c.action;
        actions.release_action("a", c.action, ++repeats, "w");
        EXPECT_EQ(sent(), c.released) << c.action;
        EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, repeats)}}).repr());
    }
    // A key that is none sends nothing; the circle still follows.
    actions.trigger_action("a", "key_down", 0);
    actions.release_action("a", "key_press", 1);
    EXPECT_EQ(sent(), Log{});
}

TEST_F(BodyHandlersTest, ExtremityCirclesShownOnceUntilCleared) {
    ExtremityActions actions(extremity_circles);
    actions.set_extremity_circles();  // every activated trigger of the configuration
    EXPECT_EQ(circles().as_dict().size(), 6u);
    EXPECT_TRUE(circles().as_dict().contains(Value("c")));
    // Ignored while circles are displaying: the six activated ones stay and "b" is not added.
    actions.set_extremity_circles(std::vector<std::string>{"b"});
    EXPECT_EQ(circles().as_dict().size(), 6u);
    actions.clear_extremity_circles();
    EXPECT_EQ(circles().repr(), "{}");
    actions.clear_extremity_circles();  // again: still empty, still not shown
    EXPECT_FALSE(actions.circles_displaying());
    actions.set_extremity_circles(std::vector<std::string>{"b"});  // an inactive trigger shows when named
    EXPECT_EQ(circles().repr(), counts({{"b", circle(300, 200, false, 0)}}).repr());
}

// Follows one walking handler through showing, triggering, clearing and showing again, on displays
// that other code also writes to.
TEST_F(BodyHandlersTest, WalkingActions) {
    ExtremityWalkingActions walking(display, extremity_circles);
    display.set_exercise_display(std::vector<std::string>{"squat"});
    walking.set_displays();
    // Only the four walking triggers are expected, although a and c are activated too.
    const Value four = counts({{"left_walking", circle(560, 240, false, 0)},
                               {"right_walking", circle(80, 240, false, 0)},
                               {"up_walking", circle(320, 40, false, 0)},
                               {"down_walking", circle(480, 440, false, 0)}});
    EXPECT_EQ(circles().repr(), four.repr());
    EXPECT_EQ(counters().repr(), counts({{"walking", 0}}).repr());  // replaces the exercise counters

    walking.walking_trigger_action(3, "w");
    EXPECT_EQ(sent(), Log{"key_down scan:w"});
    EXPECT_EQ(counters().repr(), counts({{"walking", 3}}).repr());
    // Each hold sends the key down again; repeats are not suppressed.
    for (int i = 0; i < 5; ++i) walking.held_action("w");
    EXPECT_EQ(sent(), Log(5, "key_down scan:w"));
    // No key is passed, so only the circle follows and the log stays empty.
    walking.extremity_trigger_action("up_walking", 0);
    EXPECT_EQ(circles().as_dict().at(Value("up_walking")).repr(), circle(320, 40, true, 0).repr());
    walking.extremity_release_action("up_walking", 1);
    EXPECT_EQ(circles().as_dict().at(Value("up_walking")).repr(), circle(320, 40, false, 1).repr());
    EXPECT_EQ(sent(), Log{});

    // A second reset would put the walking counter back to 0, so the 3 shows that the call did
    // nothing.
    walking.set_displays();  // shown already: nothing changes
    EXPECT_EQ(counters().repr(), counts({{"walking", 3}}).repr());
    walking.clear_display();  // lets no key up
    EXPECT_EQ(sent(), Log{});
    EXPECT_EQ(circles().repr(), "{}");
    EXPECT_EQ(counters().repr(), "{}");
    display.set_exercise_display(std::vector<std::string>{"squat"});
    walking.clear_display();  // nothing of its own shown: the other counters stay
    EXPECT_EQ(counters().repr(), counts({{"squat", 0}}).repr());
    // After a clear the handler may show its displays again. They start afresh: walking is back at
    // 0 and replaces the squat counter.
    walking.set_displays();
    EXPECT_EQ(circles().repr(), four.repr());
    EXPECT_EQ(counters().repr(), counts({{"walking", 0}}).repr());
    // The key pressed before the clear still comes up. Clearing and showing the displays does not
    // make the handler forget which keys it holds.
    walking.walking_release_action("w");
    EXPECT_EQ(sent(), Log{"key_up scan:w"});
}

TEST_F(BodyHandlersTest, GamepadActions) {
    GamepadActions gamepad(display, extremity_circles);
    gamepad.set_displays({"a", "c"});
    // Ignored, as the displays are already shown: a and c stay.
    gamepad.set_displays({"b"});
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, 0)}, {"c", circle(500, 100, false, 0)}}).repr());
    EXPECT_EQ(counters().repr(), counts({{"walking", 0}}).repr());

    gamepad.walking_trigger_action(3, {"w", "d"});
    EXPECT_EQ(counters().repr(), counts({{"walking", 3}}).repr());
    EXPECT_EQ(sent(), (Log{"key_down scan:w", "key_down scan:d"}));
    // An empty key list updates the counter alone. It does not let go of w and d, which come up
    // only at the release further down.
    gamepad.walking_trigger_action(4, {});
    EXPECT_EQ(counters().repr(), counts({{"walking", 4}}).repr());
    for (int i = 0; i < 5; ++i) gamepad.held_action({"w"});
    EXPECT_EQ(sent(), Log(5, "key_down scan:w"));

    // The key is optional for a button: "a" has none and changes only its circle, while "c" also
    // presses one.
    gamepad.extremity_trigger_action("a", 0);
    EXPECT_EQ(sent(), Log{});
    gamepad.extremity_trigger_action("c", 2, "up");
    EXPECT_EQ(sent(), Log{"key_down scan:up"});
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, true, 0)}, {"c", circle(500, 100, true, 2)}}).repr());
    gamepad.extremity_release_action("c", 3, "up");
    gamepad.extremity_release_action("a", 1);
    EXPECT_EQ(sent(), Log{"key_up scan:up"});
    EXPECT_EQ(circles().repr(), counts({{"a", circle(100, 200, false, 1)}, {"c", circle(500, 100, false, 3)}}).repr());

    gamepad.clear_display();
    EXPECT_EQ(sent(), Log{});  // the walking keys are still down
    // Releasing no keys sends nothing and leaves the record of held keys untouched, so the next
    // call can still let both go.
    gamepad.walking_release_action({});
    EXPECT_EQ(sent(), Log{});
    gamepad.walking_release_action({"w", "d"});
    EXPECT_EQ(sent(), (Log{"key_up scan:w", "key_up scan:d"}));
    // Accepted this time, because the clear ended the previous display.
    gamepad.set_displays({"b"});
    EXPECT_EQ(circles().repr(), counts({{"b", circle(300, 200, false, 0)}}).repr());
}

// The setting broken while keys are held, as a config editor can at run time: the keys still
// come up, and a press still ends, with the duration read when the handler was built.
TEST_F(BodyHandlersTest, HeldKeysComeUpAfterTheGameKeySettingIsBroken) {
    // The first setting lacks the duration, the second has 40 where the working one has 0.04, and
    // the third has text instead of a number.
    const Value broken[] = {Value::dict(), Value::dict({{"press_duration", 40}}),
                            Value::dict({{"press_duration", "fast"}})};
    for (const Value& setting : broken) {
        SCOPED_TRACE(setting.repr());
        // Puts the working value back before the handlers are built, since they read the duration
        // then and the previous round left a broken one behind.
        Config().get_editor().add("handlers", Value::dict({{"press_duration", 0.04}}), "game_keys");
        GamepadActions gamepad(display, extremity_circles);
        ExtremityWalkingActions walking(display, extremity_circles);
        ExerciseActions exercise(display);
        gamepad.walking_trigger_action(1, {"w", "d"});
        gamepad.extremity_trigger_action("c", 1, "up");
        walking.walking_trigger_action(1, "left");
        EXPECT_EQ(sent(), (Log{"key_down scan:w", "key_down scan:d", "key_down scan:up", "key_down scan:left"}));

        // Four keys are down at this point. A release that read the setting again could fail here
        // and leave them pressed.
        Config().get_editor().add("handlers", setting, "game_keys");
        gamepad.walking_release_action({"w", "d"});
        gamepad.extremity_release_action("c", 2, "up");
        walking.walking_release_action("left");
        // The whole press happens under the broken setting, so both its down and its up rely on
        // the duration stored at construction.
        exercise.trigger_action("squat", true, "key_press", 1, "space");
        EXPECT_EQ(sent(), (Log{"key_up scan:w", "key_up scan:d", "key_up scan:up", "key_up scan:left",
                               "key_down scan:space", "key_up scan:space"}));
    }
}

// A key goes up only when the last of walking and the buttons that pressed it lets go: the end
// of a walk does not let up a button still held, nor a key walking never pressed.
TEST_F(BodyHandlersTest, AReleaseLetsGoOnlyOfTheKeysItPressed) {
    GamepadActions gamepad(display, extremity_circles);
    // The button owns "up" from here until its own release.
    gamepad.extremity_trigger_action("c", 0, "up");
    gamepad.walking_trigger_action(1, {"w"});
    gamepad.held_action({"up"});
    // A hold can also be the first press of a key: s was not in the walking trigger, but from now
    // on walking has to let it go.
    gamepad.held_action({"s"});  // a walking-pad trigger touched mid-walk
    // Of the five keys named, only w and s come up. Walking never pressed a and d, and "up" is
    // still held by the button.
    gamepad.walking_release_action({"w", "a", "s", "d", "up"});
    EXPECT_EQ(sent(), (Log{"key_down scan:up", "key_down scan:w", "key_down scan:up", "key_down scan:s",
                           "key_up scan:w", "key_up scan:s"}));
    gamepad.walking_trigger_action(2, {"up"});  // walking and the button hold the same key
    // The button lets go first and no key up follows, because walking holds the same key. The log
    // has only the press from the walking trigger.
    gamepad.extremity_release_action("c", 1, "up");
    EXPECT_EQ(sent(), Log{"key_down scan:up"});
    gamepad.walking_release_action({"up"});
    // The second release finds nothing left to let go, so the log has a single key up.
    gamepad.walking_release_action({"up"});
    EXPECT_EQ(sent(), Log{"key_up scan:up"});

    // A new handler has pressed nothing, so its release must send nothing, even for a key that was
    // named explicitly.
    ExtremityWalkingActions walking(display, extremity_circles);
    walking.walking_release_action("left");
    EXPECT_EQ(sent(), Log{});
}

}  // namespace
}  // namespace zv
