// Exercise repetitions and extremity triggers, frame by frame on a fake clock. The fixture's
// hold interval is 0.25 s and its hold phase 0.9 s.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scripts/gesture_events/exercise_event.h"
#include "scripts/gesture_events/extremity_trigger_event.h"
#include "scripts/tools/config.h"
#include "tests/gesture_events/body_stage.h"
#include "tests/support/error_parts.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

using test::Calls;
using test::parts_of;
using Parts = std::vector<std::string>;

// Builds exercise events on the stage's clock, so the times in the expected calls are the frame
// times in milliseconds given to run and frame. An event checks its config record while it is
// constructed, so a test must change settings and records before it calls exercise.
class ExerciseEvents : public test::BodyStage {
protected:
    std::shared_ptr<ExerciseEvent> exercise(const std::string& name, const std::string& mode = "no_equipment") {
        return std::make_shared<ExerciseEvent>(name, mode, clock());
    }
    // Writing through the returned Value changes the config in memory, and the next event built
    // from the record sees the change.
    Value exercise_record(const std::string& name) {
        return Config().get_data("body_gestures/exercises/no_equipment/" + name);
    }
};

// Frames come every 40 ms, so a hold interval of 250 ms is first exceeded after 280 ms. The end of
// the state at 1000 restarts that interval: the next "held" comes at 1280, not at 840 + 280 =
// 1120. The hold phase runs out at 1000 + 900 = 1900, and the first frame after that is 1920.
TEST_F(ExerciseEvents, KeyDownHoldsWhileTheStateLastsAndThroughTheHoldPhase) {
    EXPECT_EQ(add(exercise("march")), Calls{"set_exercise_display()"});
    EXPECT_EQ(run(0, 2000, 40, {{0, {"+march_step_state"}}, {1000, {"-march_step_state"}}}),
              (Calls{"0 triggered('march', True, 'key_down', 1, 'w')", "280 held('key_down', 'w')",
                     "560 held('key_down', 'w')", "840 held('key_down', 'w')", "1280 held('key_down', 'w')",
                     "1560 held('key_down', 'w')", "1840 held('key_down', 'w')",
                     "1920 released('key_down', 'w')"}));
    EXPECT_FALSE(active());
}

TEST_F(ExerciseEvents, HoldPhaseEndsAtExactlyItsLengthAndARepetitionDuringItGoesOnHolding) {
    // Shortens the hold phase to 500 ms, a multiple of the 125 ms frame step, so that one frame
    // falls exactly on its end.
    test::set_setting("events/exercise_events/exercise_release_interval", 0.5);
    add(exercise("march"));
    // "held" needs more than 0.25 s (not at 250); the phase from 500 ends at 1000.
    EXPECT_EQ(run(0, 1000, 125, {{0, {"+march_step_state"}}, {500, {"-march_step_state"}}}),
              (Calls{"0 triggered('march', True, 'key_down', 1, 'w')", "375 held('key_down', 'w')",
                     "875 held('key_down', 'w')", "1000 released('key_down', 'w')"}));
    // A repetition during the phase is counted at once and the key stays down: the phase ends
    // with no release, and the repetition's own end starts the next one.
    EXPECT_EQ(run(1125, 2625, 125,
                  {{1125, {"+march_step_state"}}, {1375, {"-march_step_state"}}, {1625, {"+march_step_state"}},
                   {1750, {"-march_step_state"}}}),
              (Calls{"1125 triggered('march', True, 'key_down', 2, 'w')", "1625 triggered('march', True, 'key_down', 3, 'w')",
                     "2125 held('key_down', 'w')", "2250 released('key_down', 'w')"}));
}

// With "key_down", a state that ends while another is still held is no pause: the hold phase
// begins when the last one ends.
TEST_F(ExerciseEvents, TheHoldPhaseBeginsWhenNoStateIsHeld) {
    // Both states must hold the key and both repetitions must match, hence "key_down" and a count
    // of 1. The last state ends at 500, so the phase runs out at 1400 and the key is released in
    // the next frame, 1500. A phase begun at 250, when the first state ended, would have released
    // it at 1250.
    exercise_record("squat")["action"] = Value("key_down");
    exercise_record("squat")["count_to_activate"] = Value(1);
    add(exercise("squat"));
    EXPECT_EQ(run(0, 1500, 125,
                  {{0, {"+squat_down_state"}}, {125, {"+squat_up_state"}}, {250, {"-squat_down_state"}},
                   {500, {"-squat_up_state"}}}),
              (Calls{"0 triggered('squat', True, 'key_down', 1, 'space')",
                     "125 triggered('squat', True, 'key_down', 2, 'space')", "625 held('key_down', 'space')",
                     "1000 held('key_down', 'space')", "1375 held('key_down', 'space')",
                     "1500 released('key_down', 'space')"}));
}

// With a count of 3, repetitions 1, 4 and 7 match; with a count of 1, each one does. The calls for
// the others are still made, with False as their second argument, so the handler sees the whole
// count.
TEST_F(ExerciseEvents, CountToActivateFiresTheFirstOfEveryGroup) {
    struct Case {
        long count;
        std::vector<bool> matching;  // repetitions 1 to 7
    };
    for (const Case& c : {Case{3, {true, false, false, true, false, false, true}},
                          Case{1, {true, true, true, true, true, true, true}}}) {
        // Set before the event is built. Each case adds a new event, so its repetitions are
        // numbered from 1 again.
        exercise_record("squat")["count_to_activate"] = Value(c.count);
        add(exercise("squat"));
        Calls expected, got;
        for (int i = 0; i < 7; ++i) {
            // The two squat states take turns, and both add to the same count.
            const char* state = i % 2 ? "squat_up_state" : "squat_down_state";
            for (const auto& call : frame(200 * i, {std::string("+") + state})) got.push_back(call);
            // A key press is released silently when its state goes, with no "held" in 0.1 s.
            for (const auto& call : frame(200 * i + 100, {std::string("-") + state})) got.push_back(call);
            // A key press has no hold phase, so the event is inactive as soon as its state has
            // ended.
            EXPECT_FALSE(active());
            expected.push_back(std::string("triggered('squat', ") + (c.matching[i] ? "True" : "False") +
                               ", 'key_press', " + std::to_string(i + 1) + ", 'space')");
        }
        EXPECT_EQ(got, expected) << "count_to_activate " << c.count;
    }
}

// Both states begin before the event's single update, which still makes one call for each. The
// second repetition does not match because the fixture's count_to_activate is above 1.
TEST_F(ExerciseEvents, TwoStatesAtOnceAreCountedSeparately) {
    add(exercise("squat"));
    EXPECT_EQ(frame(0, {"+squat_down_state", "+squat_up_state"}),
              (Calls{"triggered('squat', True, 'key_press', 1, 'space')",
                     "triggered('squat', False, 'key_press', 2, 'space')"}));
}

// A key is down both while the state lasts and during the hold phase after it, so removal must
// release it in either. The release comes before "clear", and an idle event has nothing to
// release.
TEST_F(ExerciseEvents, ForcedDeactivationReleasesWhatIsHeld) {
    const test::RemovalCase cases[] = {
        {"idle", {}, {"clear()"}},
        {"state counted", {{"+march_step_state"}}, {"released('key_down', 'w')", "clear()"}},
        {"hold phase", {{"+march_step_state"}, {"-march_step_state"}}, {"released('key_down', 'w')", "clear()"}},
    };
    for (const auto& c : cases) EXPECT_EQ(removed_after(exercise("march"), c.frames), c.calls) << c.what;
}

// Without activated states there is no gesture that could start a repetition, so the display calls
// on adding and removing are all that is left.
TEST_F(ExerciseEvents, AnExerciseWithoutActivatedStatesOnlyShowsAndClears) {
    auto plank = exercise("plank");
    EXPECT_TRUE(plank->get_all_used_gestures().empty());
    EXPECT_EQ(add(plank), Calls{"set_exercise_display()"});
    EXPECT_EQ(remove(), Calls{"clear()"});
}

// Adding an exercise switches the body mode to the one the exercise was built with. The config
// file must keep its bytes, since the switch is not a change of the user's saved settings.
TEST_F(ExerciseEvents, SetUpChoosesTheBodyModeInMemoryOnly) {
    const auto path = test::fixtures_dir() / "gesture_events" / "config.json";
    // Reads in binary mode, so that a change of line endings would show as well.
    auto bytes = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string before = bytes();
    EXPECT_EQ(Config().get_data("modules/body/mode"), Value("equipment"));
    add(exercise("march"));
    EXPECT_EQ(Config().get_data("modules/body/mode"), Value("no_equipment"));
    add(exercise("bicep_curl", "equipment"));
    EXPECT_EQ(Config().get_data("modules/body/mode"), Value("equipment"));
    EXPECT_EQ(bytes(), before);
}

// There is no conversion: true is not taken as 1, nor the text "3" as 3. The error quotes the
// value by its repr and names the full config path, and it is thrown while the event is built.
TEST_F(ExerciseEvents, CountToActivateMustBeAWholeNumberOfAtLeastOne) {
    for (const Value& count : {Value(0), Value(-2), Value(1.5), Value(true), Value("3"), Value()}) {
        exercise_record("squat")["count_to_activate"] = count;
        EXPECT_EQ(parts_of([&] { exercise("squat"); }),
                  (Parts{"count_to_activate of the exercise 'squat' must be a whole number of at least 1, not " +
                             count.repr(),
                         " (ExerciseEvent: body_gestures/exercises/no_equipment/squat/count_to_activate)"}));
    }
}

// The fixture's squat uses "key_press", so its key is checked on construction, as it is for
// "key_down".
TEST_F(ExerciseEvents, KeyActionsNeedAScanCodeKeyWhileClicksPassAnyKey) {
    const std::string where = " (ExerciseEvent: body_gestures/exercises/no_equipment/squat/key)";
    exercise_record("squat")["key"] = Value();
    EXPECT_EQ(parts_of([&] { exercise("squat"); }), (Parts{"None is not a scan-code key name", where}));
    exercise_record("squat")["action"] = Value("key_down");
    exercise_record("squat")["key"] = Value("spacebar");
    EXPECT_EQ(parts_of([&] { exercise("squat"); }), (Parts{"'spacebar' is not a scan-code key name", where}));

    // A click does not press the configured key. The value is not checked and goes to the handler
    // as it stands, be it an unknown name or None.
    exercise_record("squat")["action"] = Value("right_click");
    add(exercise("squat"));
    EXPECT_EQ(frame(0, {"+squat_down_state"}), Calls{"triggered('squat', True, 'right_click', 1, 'spacebar')"});
    exercise_record("squat")["key"] = Value();
    add(exercise("squat"));
    EXPECT_EQ(frame(0, {"+squat_up_state"}), Calls{"triggered('squat', True, 'right_click', 1, None)"});

    // A missing "action" is reported with the path of the record that lacks it. For an exercise
    // with no record at all, the path in the error ends in "states".
    exercise_record("squat").as_dict().erase(Value("action"));
    EXPECT_EQ(parts_of([&] { exercise("squat"); }),
              (Parts{"'action'", " (ExerciseEvent: body_gestures/exercises/no_equipment/squat)"}));
    EXPECT_EQ(parts_of([&] { exercise("rowing"); }),
              (Parts{"JSON path does not exist: ", "body_gestures/exercises/no_equipment/rowing/states"}));
}

// The handler named in the last argument records its call and then raises. The event must already
// count the key as down at that point, or the removal would leave it pressed.
TEST_F(ExerciseEvents, AHandlerThatRaisesLeavesTheKeyToForcedDeactivation) {
    add(exercise("march"), {}, "triggered");
    EXPECT_THROW(frame(0, {"+march_step_state"}), RuntimeError);
    EXPECT_EQ(rec.take(), Calls{"triggered('march', True, 'key_down', 1, 'w')"});
    EXPECT_EQ(remove(), (Calls{"released('key_down', 'w')", "clear()"}));
}

// The error of the release handler still reaches the caller of remove, but only after "clear" has
// been called, so a failing handler does not leave the display behind.
TEST_F(ExerciseEvents, ARaisingReleaseStillClearsOnRemoval) {
    add(exercise("march"), {}, "released");
    frame(0, {"+march_step_state"});
    // Drops the "triggered" call, so that the last check sees only the calls of the removal.
    rec.take();
    EXPECT_EQ(parts_of([&] { remove(); }), (Parts{"handler failed", "released('key_down', 'w')"}));
    EXPECT_EQ(rec.take(), (Calls{"released('key_down', 'w')", "clear()"}));
}

// Builds extremity triggers on the same stage clock. Unlike an exercise, a trigger takes no mode.
class ExtremityTriggers : public test::BodyStage {
protected:
    std::shared_ptr<ExtremityTriggerEvent> trigger(const std::string& name) {
        return std::make_shared<ExtremityTriggerEvent>(name, clock());
    }
};

// The number passed is that of the touches completed so far: "triggered" sends 0 for the first
// touch, and its release sends 1. The release comes in the very frame the touch ends, at 1000,
// with no hold phase after it.
TEST_F(ExtremityTriggers, TriggerHoldAndReleaseCountTheTouches) {
    EXPECT_EQ(add(trigger("jump")), Calls{"set_extremity_circles()"});
    EXPECT_EQ(run(0, 1080, 40, {{0, {"+jump_extremity"}}, {1000, {"-jump_extremity"}}}),
              (Calls{"0 triggered('jump', 'key_down', 0, 'space')", "280 held('key_down', 'space')",
                     "560 held('key_down', 'space')", "840 held('key_down', 'space')",
                     "1000 released('jump', 'key_down', 1, 'space')"}));
    EXPECT_FALSE(active());
    // The count carries over from the first touch, so this one begins at 1 and ends at 2.
    EXPECT_EQ(frame(1200, {"+jump_extremity"}), Calls{"triggered('jump', 'key_down', 1, 'space')"});
    EXPECT_EQ(frame(1240, {"-jump_extremity"}), Calls{"released('jump', 'key_down', 2, 'space')"});
}

// Begin and end are both announced before the event's update, so it is inactive again when the
// update would have run. The lost touch is not counted either: the next one still reports 0.
TEST_F(ExtremityTriggers, AGestureGoneBeforeAnUpdateMakesNoCall) {
    add(trigger("fire"));
    EXPECT_EQ(frame(0, {"+fire_extremity", "-fire_extremity"}), Calls{});
    EXPECT_FALSE(active());
    EXPECT_EQ(frame(40, {"+fire_extremity"}), Calls{"triggered('fire', 'right_click', 0, None)"});
}

// A touch cut off by removal sends the old count, 0, where a normal end would send 1.
TEST_F(ExtremityTriggers, ForcedDeactivationReleasesATouchWithoutCountingIt) {
    add(trigger("jump"));
    EXPECT_EQ(remove(), Calls{"clear()"});
    add(trigger("jump"));
    frame(0, {"+jump_extremity"});
    EXPECT_EQ(remove(), (Calls{"released('jump', 'key_down', 0, 'space')", "clear()"}));

    // With a release handler that raises, the error reaches the caller and "clear" is still
    // called.
    add(trigger("jump"), {}, "released");
    frame(0, {"+jump_extremity"});
    rec.take();
    EXPECT_EQ(parts_of([&] { remove(); }),
              (Parts{"handler failed", "released('jump', 'key_down', 0, 'space')"}));
    EXPECT_EQ(rec.take(), (Calls{"released('jump', 'key_down', 0, 'space')", "clear()"}));
}

// The record is checked while the trigger is built, so a bad key or a missing record fails before
// any frame runs.
TEST_F(ExtremityTriggers, BuildChecksTheTriggerRecord) {
    Config().get_data("body_gestures/extremity_triggers/jump")["key"] = Value("bogus");
    EXPECT_EQ(parts_of([&] { trigger("jump"); }),
              (Parts{"'bogus' is not a scan-code key name",
                     " (ExtremityTriggerEvent: body_gestures/extremity_triggers/jump/key)"}));
    EXPECT_EQ(parts_of([&] { trigger("kick"); }),
              (Parts{"JSON path does not exist: ", "body_gestures/extremity_triggers/kick"}));
}

}  // namespace
}  // namespace zv
