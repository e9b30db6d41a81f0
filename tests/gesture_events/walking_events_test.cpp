// Walking on the spot and the three gamepad modes, frame by frame on a fake clock; then how the
// six body event types are built from events.json records. The fixture's hold interval is
// 0.25 s and its hold phase 0.9 s; its gamepad walking map lists up, left, down, right.
#include <gtest/gtest.h>

#include "scripts/gesture_events/extremity_walking_event.h"
#include "scripts/gesture_events/gamepad_mode_event.h"
#include "scripts/gesture_events/gesture_events.h"
#include "scripts/tools/config.h"
#include "tests/gesture_events/body_stage.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using test::Calls;
using test::parts_of;
using Parts = std::vector<std::string>;

// The keys of all ten gamepad extremities in the order of their records, walking pads first. Mode
// 2 releases this whole list when a walk ends, so a change to the fixture's keys or their order
// has to be made here too.
const char* const kAllTenKeys = "['a', 'd', 'w', 's', 'down', 'right', 'up', 'left', 'enter', 'esc']";

class WalkingEvents : public test::BodyStage {
protected:
    // The default gestures and triggers are passed explicitly because the clock is the argument
    // after them.
    std::shared_ptr<ExtremityWalkingEvent> walking() {
        return std::make_shared<ExtremityWalkingEvent>(ExtremityWalkingEvent::default_gesture_types(),
                                                       ExtremityWalkingEvent::default_trigger_types(), clock());
    }
    template <class Mode>
    std::shared_ptr<Mode> gamepad() {
        return std::make_shared<Mode>(clock());
    }
};

// At 40 ms a frame the hold interval is first passed after seven frames, 280 ms after the step.
// The leg goes down at 400, so the phase is over at 1300 and the release comes in the next frame,
// 1320.
TEST_F(WalkingEvents, StepsHoldTheUpKeyThroughTheHoldPhase) {
    EXPECT_EQ(add(walking()), Calls{"set_displays()"});
    // In the phase the right leg's stamp (from construction) is already old: "held" at once.
    EXPECT_EQ(run(0, 1400, 40, {{0, {"+walking_left_state"}}, {400, {"-walking_left_state"}}}),
              (Calls{"0 walking_triggered(1, 'w')", "280 held('w')", "440 held('w')", "720 held('w')",
                     "1000 held('w')", "1280 held('w')", "1320 walking_released('w')"}));
    EXPECT_FALSE(active());
    // The step count carries over from the finished walk, while the key goes down anew.
    EXPECT_EQ(frame(1440, {"+walking_right_state"}), Calls{"walking_triggered(2, 'w')"});
}

// A game sees one key held from the first step until the walk stops: a step during the hold
// phase is counted and goes on with the walk, and only its own end starts the next phase.
TEST_F(WalkingEvents, AStepDuringThePhaseGoesOnWithTheWalk) {
    add(walking());
    // The step at 600 restarts the interval, so the next held call comes at 880 and not at 720,
    // which is 280 ms after the one at 440.
    EXPECT_EQ(run(0, 1560, 40,
                  {{0, {"+walking_left_state"}}, {400, {"-walking_left_state"}}, {600, {"+walking_right_state"}}}),
              (Calls{"0 walking_triggered(1, 'w')", "280 held('w')", "440 held('w')", "600 walking_triggered(2, 'w')",
                     "880 held('w')", "1160 held('w')", "1440 held('w')"}));
    // At 1640 the left leg's stamp is long past the interval, so this phase too opens with a held
    // call. It runs from 1600 to 2500, and the frame at 2520 releases.
    EXPECT_EQ(run(1600, 2600, 40, {{1600, {"-walking_right_state"}}}),
              (Calls{"1640 held('w')", "1920 held('w')", "2200 held('w')", "2480 held('w')",
                     "2520 walking_released('w')"}));
}

// A leg put down while the other is up is the walk going on: the phase begins only when both
// are down.
TEST_F(WalkingEvents, TheHoldPhaseBeginsWhenNoLegIsUp) {
    add(walking());
    // The left leg goes down at 300 with the right one still up, and nothing is released. The
    // phase counts from 600 and ends exactly 900 ms later, at 1500; counted from 300 it would have
    // ended at 1200.
    EXPECT_EQ(run(0, 1600, 100,
                  {{0, {"+walking_left_state"}}, {200, {"+walking_right_state"}}, {300, {"-walking_left_state"}},
                   {600, {"-walking_right_state"}}}),
              (Calls{"0 walking_triggered(1, 'w')", "200 walking_triggered(2, 'w')", "500 held('w')",
                     "700 held('w')", "1000 held('w')", "1300 held('w')", "1500 walking_released('w')"}));
}

TEST_F(WalkingEvents, BothLegsEachCountAndEndInOnePhase) {
    add(walking());
    // Two legs up still give one held call per interval. Both go down at 200, which starts a
    // single phase and gives one release at 1100.
    EXPECT_EQ(run(0, 1200, 100,
                  {{0, {"+walking_left_state", "+walking_right_state"}},
                   {200, {"-walking_left_state", "-walking_right_state"}}}),
              (Calls{"0 walking_triggered(1, 'w')", "0 walking_triggered(2, 'w')", "300 held('w')",
                     "600 held('w')", "900 held('w')", "1100 walking_released('w')"}));
}

TEST_F(WalkingEvents, AStepInTheFrameThePhaseWouldEndGoesOnWithTheWalk) {
    add(walking());
    // The phase from 120 is over at 1020, so the frame at 1040 would release the key. The step in
    // that frame takes precedence: it is counted and the key stays down without a release.
    EXPECT_EQ(run(0, 1040, 40,
                  {{0, {"+walking_left_state"}}, {120, {"-walking_left_state"}}, {1040, {"+walking_right_state"}}}),
              (Calls{"0 walking_triggered(1, 'w')", "280 held('w')", "560 held('w')", "840 held('w')",
                     "1040 walking_triggered(2, 'w')"}));
}

TEST_F(WalkingEvents, AWalkingExtremitySelectsTheKeyAndIsCountedWhenLeft) {
    add(walking());
    // Choosing a walking key prints the extremity's name, so the output is captured and compared
    // below.
    testing::internal::CaptureStdout();
    // A touch passes the count as it was before, here 0. Leaving the extremity raises it, so the
    // release passes 1.
    EXPECT_EQ(frame(0, {"+left_walking_extremity"}), Calls{"extremity_triggered('left_walking', 0)"});
    EXPECT_EQ(frame(100, {"-left_walking_extremity"}), Calls{"extremity_released('left_walking', 1)"});
    // Touched in the frame a step starts: the step already takes its key.
    EXPECT_EQ(frame(200, {"+walking_left_state", "+right_walking_extremity"}),
              (Calls{"extremity_triggered('right_walking', 0)", "walking_triggered(1, 'd')"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "left_walking\nright_walking\n");
    EXPECT_EQ(frame(500), Calls{"held('d')"});
}

TEST_F(WalkingEvents, ChangingTheKeyWhileItIsDownReleasesTheOldOne) {
    add(walking());
    testing::internal::CaptureStdout();
    frame(0, {"+walking_left_state"});
    // The old key goes up before the touch is reported, so two walking keys are not down together.
    // The new one first appears in the next held call.
    EXPECT_EQ(frame(125, {"+left_walking_extremity"}),
              (Calls{"walking_released('w')", "extremity_triggered('left_walking', 0)"}));
    // Changing the key does not restart the interval. At 250 exactly 0.25 s have passed since the
    // step, which is not yet enough, so 'a' is first held at 375.
    EXPECT_EQ(run(250, 500, 125, {{500, {"-left_walking_extremity"}}}),
              (Calls{"375 held('a')", "500 extremity_released('left_walking', 1)"}));
    // The same key again changes nothing.
    EXPECT_EQ(frame(625, {"+left_walking_extremity", "-walking_left_state"}),
              Calls{"extremity_triggered('left_walking', 1)"});
    // In the hold phase (from 625) the phase and the counts go on with the new key.
    EXPECT_EQ(frame(750), Calls{"held('a')"});
    EXPECT_EQ(frame(875, {"+down_walking_extremity"}),
              (Calls{"walking_released('a')", "extremity_triggered('down_walking', 0)"}));
    // The pace still counts from the held call at 750, so 's' comes at 1125 and then at 1500. The
    // phase that began at 625 is over at 1525, and the frame at 1625 releases the key now in use.
    EXPECT_EQ(run(1000, 1750, 125),
              (Calls{"1125 held('s')", "1500 held('s')", "1625 walking_released('s')"}));
    // With the key up, a new choice releases nothing.
    EXPECT_EQ(frame(1875, {"+up_walking_extremity"}), Calls{"extremity_triggered('up_walking', 0)"});
    testing::internal::GetCapturedStdout();
}

// A direction trigger chooses the walking key only once touched for the choice time: a hand
// passing through its circle, or a passer-by tracked for a few frames, chooses nothing.
TEST_F(WalkingEvents, ADirectionTriggerChoosesOnlyOnceTouchedAWhile) {
    // Set before the events are built, so that both work with this time wherever they read it.
    test::set_setting("events/exercise_events/direction_choice_time", 0.2);
    struct Case {
        SimpleGestureEventPtr event;
        const char* up;
        const char* left;
    };
    // Both types follow one timeline and differ here in how they pass the key, as a text or as a
    // list, so only those texts vary.
    const Case cases[] = {{walking(), "'w'", "'a'"}, {gamepad<GamepadMode1Event>(), "['w']", "['a']"}};
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event->type_name());
        add(c.event);
        // The first touch lasts 160 ms, short of the 0.2 s. It is reported and counted, but the
        // step at 200 still takes the up key.
        EXPECT_EQ(run(0, 200, 40,
                      {{0, {"+left_walking_extremity"}}, {160, {"-left_walking_extremity"}}, {200, {"+walking_left_state"}}}),
                  (Calls{"0 extremity_triggered('left_walking', 0)", "160 extremity_released('left_walking', 1)",
                         std::string("200 walking_triggered(1, ") + c.up + ")"}));
        // Touched from 240, the extremity is chosen at 440, which releases the up key. The held
        // call at 480 is 280 ms after the step and already has the left key.
        EXPECT_EQ(run(240, 480, 40, {{240, {"+left_walking_extremity"}}}),
                  (Calls{"240 extremity_triggered('left_walking', 1)", std::string("440 walking_released(") + c.up + ")",
                         std::string("480 held(") + c.left + ")"}));
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(WalkingEvents, ForcedDeactivationReleasesTheWalkingKeyAndTouchedExtremities) {
    // Removal releases the walking key first, then the touched extremities, and clears the display
    // last. In the hold phase no leg is up but the key is still down, so it has to be released
    // there as well.
    const test::RemovalCase cases[] = {
        {"idle", {}, {"clear()"}},
        {"mid-walk with a touched extremity",
         {{"+walking_left_state", "+left_walking_extremity"}},
         {"walking_released('a')", "extremity_released('left_walking', 1)", "clear()"}},
        {"hold phase", {{"+walking_left_state"}, {"-walking_left_state"}}, {"walking_released('w')", "clear()"}},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) EXPECT_EQ(removed_after(walking(), c.frames), c.calls) << c.what;
    testing::internal::GetCapturedStdout();
}

TEST_F(WalkingEvents, AHandlerThatRaisesLeavesTheKeyToForcedDeactivation) {
    // The last argument names the handler that raises when it is called.
    add(walking(), {}, "walking_triggered");
    EXPECT_THROW(frame(0, {"+walking_left_state"}), RuntimeError);
    // Drops what was recorded up to the error, so that the comparison sees the removal alone.
    rec.take();
    // The key counts as down although its handler raised. If it were noted only after a successful
    // call, a key that the handler had pressed before failing would stay down.
    EXPECT_EQ(remove(), (Calls{"walking_released('w')", "clear()"}));

    add(gamepad<GamepadMode2Event>(), {}, "extremity_triggered");
    EXPECT_THROW(frame(0, {"+down_button_extremity"}), RuntimeError);
    rec.take();
    // A touch survives a failing handler in the same way, so the button is counted and its own key
    // is released.
    EXPECT_EQ(remove(), (Calls{"extremity_released('down_button', 1, 'down')", "clear()"}));
}

TEST_F(WalkingEvents, Mode1WalksWithTheKeyOfTheLastTouchedPad) {
    // The displays are named after the gestures without their "_extremity" ending, walking pads
    // before buttons.
    EXPECT_EQ(add(gamepad<GamepadMode1Event>()),
              Calls{"set_displays(['left_walking', 'right_walking', 'up_walking', 'down_walking', 'down_button', "
                    "'right_button', 'left_button', 'up_button', 'start_key', 'quit_key'])"});
    // Mode 1 walks with a single key but passes it as a list, the same shape that Mode 2 needs for
    // none or several.
    EXPECT_EQ(frame(0, {"+walking_left_state"}), Calls{"walking_triggered(1, ['w'])"});
    EXPECT_EQ(frame(125, {"+left_walking_extremity"}),
              (Calls{"walking_released(['w'])", "extremity_triggered('left_walking', 0)"}));
    EXPECT_EQ(frame(250, {"-left_walking_extremity"}), Calls{"extremity_released('left_walking', 1)"});
    // The choice outlasts the touch.
    EXPECT_EQ(run(375, 1625, 125, {{500, {"-walking_left_state"}}}),
              (Calls{"375 held(['a'])", "625 held(['a'])", "1000 held(['a'])", "1375 held(['a'])",
                     "1500 walking_released(['a'])"}));
    // A pad touched as a step starts applies to it at once.
    EXPECT_EQ(frame(1750, {"+walking_right_state", "+down_walking_extremity"}),
              (Calls{"extremity_triggered('down_walking', 0)", "walking_triggered(2, ['s'])"}));
}

TEST_F(WalkingEvents, Mode2WalksWithTheKeysOfThePadsTouchedNow) {
    add(gamepad<GamepadMode2Event>());
    // With no pad touched the step is still counted, but the key list is empty: this mode does not
    // fall back to the up key as Mode 1 does.
    EXPECT_EQ(frame(0, {"+walking_left_state"}), Calls{"walking_triggered(1, [])"});
    // The hold phase starts here and is over at 1025, so at 125 ms a frame the walk ends at 1125.
    frame(125, {"-walking_left_state"});
    // The end of the walk lets up every extremity's key, in record order.
    EXPECT_EQ(run(250, 1125, 125), (Calls{"375 held([])", "750 held([])",
                                          std::string("1125 walking_released(") + kAllTenKeys + ")"}));

    // Both touched: the keys in the walking map's order, not the records'.
    EXPECT_EQ(frame(1250, {"+left_walking_extremity", "+up_walking_extremity"}),
              (Calls{"extremity_triggered('left_walking', 0)", "extremity_triggered('up_walking', 0)"}));
    // The touches were reported with left before up, while the keys follow the walking map, which
    // lists up first: 'w', then 'a'.
    EXPECT_EQ(frame(1375, {"+walking_right_state"}), Calls{"walking_triggered(2, ['w', 'a'])"});
    EXPECT_EQ(frame(1500, {"-up_walking_extremity"}), Calls{"extremity_released('up_walking', 1)"});
    // Letting go of one pad during a walk calls no walking release; the next held call just leaves
    // its key out. That call comes 375 ms after the step at 1375, the first frame past the
    // interval.
    EXPECT_EQ(run(1625, 1750, 125), Calls{"1750 held(['a'])"});
}

TEST_F(WalkingEvents, Mode3WalksWithTheUpKeyAndMakesTheOtherPadsButtons) {
    auto event = gamepad<GamepadMode3Event>();
    // Two walking states and nine extremities. The up pad is not a gesture of this mode, although
    // its key from the walking map still drives the walk.
    EXPECT_EQ(event->get_all_used_gestures().size(), 11u);
    EXPECT_FALSE(event->get_all_used_gestures().count("up_walking_extremity"));
    EXPECT_EQ(add(event), Calls{"set_displays(['left_walking', 'right_walking', 'down_walking', 'down_button', "
                                "'right_button', 'left_button', 'up_button', 'start_key', 'quit_key'])"});
    // The left pad passes its own key and leaves the walking key alone. Pad and walk keep separate
    // intervals: 'a' is held at 375, counted from the touch at 0, and 'w' at 500, counted from the
    // step at 125.
    EXPECT_EQ(run(0, 750, 125,
                  {{0, {"+left_walking_extremity"}}, {125, {"+walking_left_state"}}, {625, {"-left_walking_extremity"}}}),
              (Calls{"0 extremity_triggered('left_walking', 0, 'a')", "125 walking_triggered(1, ['w'])",
                     "375 held(['a'])", "500 held(['w'])", "625 extremity_released('left_walking', 1, 'a')"}));
    frame(875, {"-walking_left_state"});
    // The phase runs from 875 to 1775, so the release falls in the frame at 1875.
    EXPECT_EQ(run(1000, 1875, 125), (Calls{"1000 held(['w'])", "1375 held(['w'])", "1750 held(['w'])",
                                           "1875 walking_released(['w'])"}));
}

TEST_F(WalkingEvents, ButtonsHoldTheirOwnKeyInEveryMode) {
    // A button passes its key as a third argument on touch and on release. Its held calls are 280
    // ms apart, and it has no hold phase: leaving it at 600 releases the key in that frame.
    const Calls expected{"0 extremity_triggered('down_button', 0, 'down')", "280 held(['down'])",
                         "560 held(['down'])", "600 extremity_released('down_button', 1, 'down')"};
    const std::map<int, test::Changes> touch{{0, {"+down_button_extremity"}}, {600, {"-down_button_extremity"}}};
    add(gamepad<GamepadMode1Event>());
    EXPECT_EQ(run(0, 640, 40, touch), expected);
    add(gamepad<GamepadMode2Event>());
    EXPECT_EQ(run(0, 640, 40, touch), expected);
    add(gamepad<GamepadMode3Event>());
    EXPECT_EQ(run(0, 640, 40, touch), expected);
}

TEST_F(WalkingEvents, GamepadForcedDeactivation) {
    struct Case {
        const char* what;
        SimpleGestureEventPtr event;
        std::vector<test::Changes> frames;  // 100 ms apart
        Calls calls;
    };
    // In Mode 2 the release of the walk names all ten keys, 'down' among them, and the touched
    // button is still released and counted on its own afterwards. In Mode 3 the left pad is a
    // button, so its release carries 'a'.
    const Case cases[] = {
        {"idle", gamepad<GamepadMode1Event>(), {}, {"clear()"}},
        {"Mode 2 mid-walk with a button",
         gamepad<GamepadMode2Event>(),
         {{"+walking_left_state", "+down_button_extremity"}},
         {std::string("walking_released(") + kAllTenKeys + ")", "extremity_released('down_button', 1, 'down')",
          "clear()"}},
        {"Mode 1 mid-walk", gamepad<GamepadMode1Event>(), {{"+walking_left_state"}},
         {"walking_released(['w'])", "clear()"}},
        {"Mode 3 in the hold phase",
         gamepad<GamepadMode3Event>(),
         {{"+walking_left_state", "+left_walking_extremity"}, {"-walking_left_state"}},
         {"walking_released(['w'])", "extremity_released('left_walking', 1, 'a')", "clear()"}},
    };
    for (const auto& c : cases) EXPECT_EQ(removed_after(c.event, c.frames), c.calls) << c.what;
}

// A handler raising on removal stops no later release: every key goes up, then the first
// error is raised.
TEST_F(WalkingEvents, ForcedDeactivationReleasesEverythingThenRaisesTheFirstError) {
    // failing names the handler that raises, and first_failed is the text of the call whose error
    // must reach the caller.
    struct Case {
        SimpleGestureEventPtr event;
        test::Changes touched;
        const char* failing;
        Calls calls;
        std::string first_failed;
    };
    // The pad is touched in the frame of the step, so the walk starts with its key. A touch in a
    // later frame would change the key and call walking_released there, and a failing handler
    // would then raise before the removal.
    const test::Changes pad{"+walking_left_state", "+left_walking_extremity"};
    const test::Changes pad_and_button{"+walking_left_state", "+left_walking_extremity", "+down_button_extremity"};
    // Where "extremity_released" fails, it does so for the pad and again for the button. The
    // expected error is the pad's, because the pad is released first.
    const Case cases[] = {
        {walking(), pad, "walking_released",
         {"walking_released('a')", "extremity_released('left_walking', 1)", "clear()"},
         "walking_released('a')"},
        {gamepad<GamepadMode1Event>(), pad_and_button, "walking_released",
         {"walking_released(['a'])", "extremity_released('left_walking', 1)",
          "extremity_released('down_button', 1, 'down')", "clear()"},
         "walking_released(['a'])"},
        {gamepad<GamepadMode2Event>(), pad_and_button, "extremity_released",
         {std::string("walking_released(") + kAllTenKeys + ")", "extremity_released('left_walking', 1)",
          "extremity_released('down_button', 1, 'down')", "clear()"},
         "extremity_released('left_walking', 1)"},
        {gamepad<GamepadMode3Event>(), pad_and_button, "extremity_released",
         {"walking_released(['w'])", "extremity_released('left_walking', 1, 'a')",
          "extremity_released('down_button', 1, 'down')", "clear()"},
         "extremity_released('left_walking', 1, 'a')"},
    };
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        add(c.event, {}, c.failing);
        frame(0, c.touched);
        // Discards the calls of the frame itself, so that only those of the removal are compared.
        rec.take();
        // The second part of the error is the text of the failed call, which tells the first
        // failure from a later one.
        EXPECT_EQ(parts_of([&] { remove(); }), (Parts{"handler failed", c.first_failed})) << c.event->type_name();
        // Failing calls are recorded too, so this list shows the full order of release, with
        // clear() still reached at the end.
        EXPECT_EQ(rec.take(), c.calls) << c.event->type_name();
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(WalkingEvents, SetUpWritesNoEquipmentInMemory) {
    const std::vector<SimpleGestureEventPtr> events{walking(), gamepad<GamepadMode1Event>(),
                                                    gamepad<GamepadMode2Event>(), gamepad<GamepadMode3Event>()};
    for (const auto& event : events) {
        // Put back before each event is added, so that each type has to write the setting itself
        // and cannot pass on the work of the one before.
        test::set_setting("modules/body/mode", Value("equipment"));
        add(event);
        EXPECT_EQ(Config().get_data("modules/body/mode"), Value("no_equipment")) << event->type_name();
    }
}

// Everything a frame would look up is checked when the event is built.
TEST_F(WalkingEvents, BuildRefusesWhatAFrameCouldNotUse) {
    // Holds functions and not built events, because the constructor has to run after the
    // configuration is changed, and inside parts_of(), which collects its error.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> build;
        Parts parts;
    };
    // These helpers return a Value by copy, but the copy still refers to the configuration's own
    // dictionary. Erasing or setting through it therefore changes what the constructor reads.
    auto walking_keys = [] { return Config().get_data("events/extremity_walking"); };
    auto pad_keys = [] { return Config().get_data("events/gamepad_mode_keys/walking_extremities"); };
    auto button_keys = [] { return Config().get_data("events/gamepad_mode_keys/button_extremities"); };
    auto build_walking = [&] { walking(); };
    auto walking_with = [&](std::vector<std::string> gestures, NameSet triggers) {
        // Captured by copy, since the parameters are gone by the time a case calls the returned
        // function.
        return [=] { ExtremityWalkingEvent event(gestures, triggers); };
    };
    auto gestures = ExtremityWalkingEvent::default_gesture_types();
    auto triggers = ExtremityWalkingEvent::default_trigger_types();
    // Generic, so that it works for the gesture list and for the trigger set. The name has to be
    // in the set, because erasing the end iterator is undefined.
    auto without = [](auto set, const std::string& name) {
        set.erase(std::find(set.begin(), set.end(), name));
        return set;
    };
    auto with_extra = [](std::vector<std::string> list, const std::string& name) {
        list.push_back(name);
        return list;
    };
    // The second part of a settings error names the event type and the path. The same missing up
    // pad is reported at different paths: by Mode 1 for the gamepad keys as a whole, by Mode 3 for
    // the walking map. Key names are case-sensitive, so 'S' is refused although 's' is the
    // fixture's key for that pad.
    const Case cases[] = {
        {"a direction key missing", [&] { walking_keys().as_dict().erase(Value("left_key")); }, build_walking,
         {"'left_key'", " (ExtremityWalkingEvent: events/extremity_walking)"}},
        {"a direction key the keyboard cannot press", [&] { walking_keys()["right_key"] = Value("joystick"); },
         build_walking,
         {"'joystick' is not a scan-code key name", " (ExtremityWalkingEvent: events/extremity_walking/right_key)"}},
        {"no right leg", [] {}, walking_with(without(gestures, "walking_right_state"), triggers),
         {"ExtremityWalkingEvent: gesture_types must hold 'walking_right_state': steps and the hold phase read both "
          "walking states"}},
        {"a gamepad gesture", [] {}, walking_with(with_extra(gestures, "down_button_extremity"), triggers),
         {"ExtremityWalkingEvent: 'down_button_extremity' in gesture_types is not one of its gestures"}},
        {"a trigger missing", [] {}, walking_with(gestures, without(triggers, "clear")),
         {"ExtremityWalkingEvent: event_trigger_types must be the seven triggers it calls"}},
        {"Mode 1 without the up pad", [&] { pad_keys().as_dict().erase(Value("up_walking_extremity")); },
         [&] { gamepad<GamepadMode1Event>(); },
         {"'up_walking_extremity'", " (GamepadMode1Event: events/gamepad_mode_keys)"}},
        {"Mode 3 without the up pad", [&] { pad_keys().as_dict().erase(Value("up_walking_extremity")); },
         [&] { gamepad<GamepadMode3Event>(); },
         {"'up_walking_extremity'", " (GamepadMode3Event: events/gamepad_mode_keys/walking_extremities)"}},
        {"Mode 2 with a gesture it does not have", [&] { button_keys().as_dict().set(Value("jump_extremity"), Value("space")); },
         [&] { gamepad<GamepadMode2Event>(); },
         {"'jump_extremity'", " (GamepadMode2Event: events/gamepad_mode_keys/button_extremities)"}},
        {"Mode 2 with a pad that is a button too", [&] { button_keys().as_dict().set(Value("left_walking_extremity"), Value("q")); },
         [&] { gamepad<GamepadMode2Event>(); },
         {"'left_walking_extremity' is both a walking-pad trigger and a button",
          " (GamepadMode2Event: events/gamepad_mode_keys)"}},
        {"Mode 2 with a null button key", [&] { button_keys()["start_key_extremity"] = Value(); },
         [&] { gamepad<GamepadMode2Event>(); },
         {"None is not a scan-code key name",
          " (GamepadMode2Event: events/gamepad_mode_keys/button_extremities/start_key_extremity)"}},
        {"Mode 3 with a pad key the keyboard cannot press", [&] { pad_keys()["down_walking_extremity"] = Value("S"); },
         [&] { gamepad<GamepadMode3Event>(); },
         {"'S' is not a scan-code key name",
          " (GamepadMode3Event: events/gamepad_mode_keys/walking_extremities/down_walking_extremity)"}},
    };
    for (const auto& c : cases) {
        // Undoes the change of the case before; otherwise a later case could be refused for an
        // earlier case's setting.
        test::load_test_config();
        c.change();
        EXPECT_EQ(parts_of(c.build), c.parts) << c.what;
    }
}

// What the event mapper does with one events.json record, with handler functions that accept
// the given argument lists.
SimpleGestureEventPtr build_record(const Value& record, const std::map<std::string, Signature>& handler) {
    // Keywords and settings are checked here, so a record with bad arguments fails before its
    // handlers are looked at.
    SimpleGestureEventPtr event = GestureEvents::get_event(record["type"].as_text()).build(record["args"]);
    HandlerFunctions funcs;
    // The value of a trigger is a pair, handler first and function second. The function must be in
    // the handler table, as at() throws for a name it lacks. Joined by a dot they name the
    // handler, for example "GamepadActions.held_action".
    for (const auto& [trigger, pair] : record["triggers"].as_dict())
        funcs.emplace_back(trigger.as_text(), HandlerFunc{[](const TriggerArgs&) {}, handler.at(pair[1].as_text()),
                                                          pair[0].as_text() + "." + pair[1].as_text()});
    // Argument shapes are checked while binding. check_binding() comes last because it looks at
    // the roles as well as at triggers left unbound.
    event->bind_handlers(funcs);
    event->set_bodypart_names({{"body", "body"}});
    event->check_binding();
    return event;
}

// The role map completes the record's form, but build_record() does not read it and gives the body
// role itself.
Value record_of(const std::string& type, Value args, const std::string& handler,
                const std::vector<std::pair<std::string, std::string>>& triggers) {
    std::vector<std::pair<Value, Value>> bound;
    // Each pair becomes a trigger with a list of handler and function, the form that
    // build_record() takes apart again.
    for (const auto& [trigger, function] : triggers) bound.emplace_back(trigger, Value::list({handler, function}));
    return Value::dict({{"type", type},
                        {"args", std::move(args)},
                        {"bodypart_names_to_type", Value::dict({{"body", "body"}})},
                        {"triggers", Value::dict(bound)}});
}

// The walking event and the three gamepad modes call the same seven triggers, so one table serves
// all four. What differs is the argument shapes in the two tables below.
const std::vector<std::pair<std::string, std::string>> kWalkingTriggers{
    {"set_displays", "set_displays"},
    {"walking_triggered", "walking_trigger_action"},
    {"extremity_triggered", "extremity_trigger_action"},
    {"held", "held_action"},
    {"walking_released", "walking_release_action"},
    {"extremity_released", "extremity_release_action"},
    {"clear", "clear_display"}};

// Describes one parameter by the kinds of value it takes and whether a call may leave it out;
// parameters are required unless told otherwise.
ParamShape p(ArgKinds kinds, bool optional = false) { return ParamShape{kinds, optional}; }

// The walking key is a single text here, and set_displays takes no argument. Both points make this
// table unfit for the gamepad modes.
const std::map<std::string, Signature> kWalkingActions{
    {"set_displays", {}},
    {"walking_trigger_action", {{p(arg::Number), p(arg::Text)}}},
    {"extremity_trigger_action", {{p(arg::Text), p(arg::Number)}}},
    {"held_action", {{p(arg::Text)}}},
    {"walking_release_action", {{p(arg::Text)}}},
    {"extremity_release_action", {{p(arg::Text), p(arg::Number)}}},
    {"clear_display", {}}};

// Keys come as lists, and set_displays takes the list of display names. The third parameter of the
// extremity functions is optional because a walking pad passes only its name and count, as in
// ('left_walking', 0), while a button adds its key, as in ('down_button', 0, 'down').
const std::map<std::string, Signature> kGamepadActions{
    {"set_displays", {{p(arg::TextList)}}},
    {"walking_trigger_action", {{p(arg::Number), p(arg::TextList)}}},
    {"extremity_trigger_action", {{p(arg::Text), p(arg::Number), p(arg::Text, true)}}},
    {"held_action", {{p(arg::TextList)}}},
    {"walking_release_action", {{p(arg::TextList)}}},
    {"extremity_release_action", {{p(arg::Text), p(arg::Number), p(arg::Text, true)}}},
    {"clear_display", {}}};

TEST(BodyEventRegistry, BuildsTheSixTypesFromEventsJsonRecords) {
    test::load_test_config();
    const ArgKinds key = arg::Text | arg::None;
    const std::map<std::string, Signature> exercise_actions{
        {"set_exercise_display", {}},
        {"trigger_action", {{p(arg::Text), p(arg::Bool), p(arg::Text), p(arg::Number), p(key)}}},
        {"held_action", {{p(arg::Text), p(key)}}},
        {"release_action", {{p(arg::Text), p(key)}}},
        {"clear_exercise_display", {}}};
    const std::map<std::string, Signature> extremity_actions{
        {"set_extremity_circles", {}},
        {"trigger_action", {{p(arg::Text), p(arg::Text), p(arg::Number), p(key)}}},
        {"held_action", {{p(arg::Text), p(key)}}},
        {"release_action", {{p(arg::Text), p(arg::Text), p(arg::Number), p(key)}}},
        {"clear_extremity_circles", {}}};
    struct Case {
        Value record;
        // A reference, so the tables must outlive the cases. They are locals declared earlier in
        // the test or constants at namespace scope.
        const std::map<std::string, Signature>& handler;
    };
    // The record at index 3 is used again after the loop, so one inserted ahead of it would change
    // what is checked there.
    const Case cases[] = {
        {record_of("ExerciseEvent", Value::dict({{"exercise_name", "squat"}, {"mode", "no_equipment"}}),
                   "ExerciseActions",
                   {{"set_exercise_display", "set_exercise_display"}, {"triggered", "trigger_action"},
                    {"held", "held_action"}, {"released", "release_action"}, {"clear", "clear_exercise_display"}}),
         exercise_actions},
        {record_of("ExtremityTriggerEvent", Value::dict({{"extremity_name", "jump"}}), "ExtremityActions",
                   {{"set_extremity_circles", "set_extremity_circles"}, {"triggered", "trigger_action"},
                    {"held", "held_action"}, {"released", "release_action"}, {"clear", "clear_extremity_circles"}}),
         extremity_actions},
        {record_of("ExtremityWalkingEvent", Value::dict(), "ExtremityWalkingActions", kWalkingTriggers),
         kWalkingActions},
        {record_of("ExtremityWalkingEvent",
                   Value::dict({{"gesture_types", Value::list({"walking_left_state", "walking_right_state",
                                                               "up_walking_extremity"})}}),
                   "ExtremityWalkingActions", kWalkingTriggers),
         kWalkingActions},
        {record_of("GamepadMode1Event", Value::dict(), "GamepadActions", kWalkingTriggers), kGamepadActions},
        {record_of("GamepadMode2Event", Value::dict(), "GamepadActions", kWalkingTriggers), kGamepadActions},
        {record_of("GamepadMode3Event", Value::dict(), "GamepadActions", kWalkingTriggers), kGamepadActions},
    };
    for (const auto& c : cases) {
        // Success here means that the keywords, the argument shapes, the roles and the required
        // triggers were all accepted together.
        SimpleGestureEventPtr event = build_record(c.record, c.handler);
        EXPECT_EQ(event->type_name(), c.record["type"].as_text());
    }
    // gesture_types in a record replaces the default set, here leaving a single direction pad. The
    // walking states stay in the list because steps and the hold phase read both.
    EXPECT_EQ(build_record(cases[3].record, kWalkingActions)->get_all_used_gestures(),
              (NameSet{"walking_left_state", "walking_right_state", "up_walking_extremity"}));
}

TEST(BodyEventRegistry, RefusesTheBaseTypeArgsOfAGamepadAndMismatchedHandlers) {
    test::load_test_config();
    // The common base of the three modes cannot be named in a record; only the concrete modes can
    // be looked up.
    EXPECT_EQ(parts_of([] { GestureEvents::get_event("GamepadModeEvent"); }),
              (Parts{"Attempt to get an undefined event :", "GamepadModeEvent"}));
    // A gamepad mode is chosen by its type name, so a "mode" keyword is unknown to it and refused.
    EXPECT_THROW(
        build_record(record_of("GamepadMode2Event", Value::dict({{"mode", 2}}), "GamepadActions", kWalkingTriggers),
                     kGamepadActions),
        TypeError);
    // The record itself is sound, but the walking event passes its key as a text where these
    // functions take a list. The check after it tries the opposite mismatch.
    EXPECT_THROW(build_record(record_of("ExtremityWalkingEvent", Value::dict(), "GamepadActions", kWalkingTriggers),
                              kGamepadActions),
                 TypeError);
    EXPECT_THROW(build_record(record_of("GamepadMode1Event", Value::dict(), "ExtremityWalkingActions", kWalkingTriggers),
                              kWalkingActions),
                 TypeError);
    // Every trigger is required.
    Value partial = record_of("GamepadMode3Event", Value::dict(), "GamepadActions", kWalkingTriggers);
    partial["triggers"].as_dict().erase(Value("clear"));
    // A trigger left out gives a RuntimeError, while a function of the wrong shape gives a
    // TypeError, so this check cannot pass because of a shape mismatch.
    EXPECT_THROW(build_record(partial, kGamepadActions), RuntimeError);
}

}  // namespace
}  // namespace zv
