// Click/press, hand activity, depth click, idle switch and combined gestures.
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/click_press_event.h"
#include "scripts/gesture_events/gestures_active_event.h"
#include "scripts/gesture_events/hand_active_event.h"
#include "scripts/gesture_events/hand_depth_click_event.h"
#include "scripts/gesture_events/idle_state_change_event.h"
#include "tests/gesture_events/event_stage.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::hand;
using test::Recorder;
using test::Stage;
using Calls = std::vector<std::string>;

// Gives each test two hands in view and one recorder. A test builds an event, binds its triggers,
// maps tracker names such as "Right" to the event's own part names such as "hand", and then steps
// it on a Stage. The hands have no dropout time; tests about short losses of the hand build their
// own body part with one.
class HandEvents : public ::testing::Test {
protected:
    // The config is loaded anew for each test, so settings written by one test do not reach the
    // next.
    void SetUp() override {
        test::load_test_config();
        left.show(hand(0.1));
        right.show(hand(0.1));
    }
    FakeBodyPart left{"Left"}, right{"Right"};
    Recorder rec;
};

// With "click" bound, the begin of the gesture calls it and leaves "press" alone; "press" is
// called only if there is no "click". The frames in between call nothing, and the end calls
// "release" if that is bound. An event with nothing bound runs through without a call.
TEST_F(HandEvents, ClickPressHoldsFromBeginToEnd) {
    struct Case {
        std::vector<std::string> bound;
        Calls at_begin, at_end;
    };
    const Case cases[] = {
        {{"click", "press", "release"}, {"click()"}, {"release()"}},
        {{"press", "release"}, {"press()"}, {"release()"}},
        {{"release"}, {}, {"release()"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        auto event = std::make_shared<ClickPressEvent>("index_pinch");
        rec.bind(*event, c.bound);
        event->set_bodypart_names({{"Right", "hand"}});
        // Both hands are on the stage though the event is mapped to the right one, so that the
        // left hand's pinch can be shown to have no effect.
        Stage stage(event, {&left, &right});
        stage.add();
        GesturePtr pinch = right.gesture("index_pinch");
        stage.frame({pinch});
        EXPECT_EQ(rec.take(), c.at_begin);
        for (int i = 0; i < 3; ++i) stage.frame();
        EXPECT_EQ(rec.take(), Calls{});
        stage.frame({}, {pinch});
        EXPECT_EQ(rec.take(), c.at_end);
        EXPECT_FALSE(stage.active());
        // The other hand's pinch is not this event's.
        stage.frame({left.gesture("index_pinch")});
        EXPECT_EQ(rec.take(), Calls{});
    }
}

// A gesture held across a mode switch presses nothing in the new mode until it begins anew.
TEST_F(HandEvents, ClickPressAddedDuringTheGestureWaitsForANewOneAndLetsGoWhenRemoved) {
    // Covers three moments: a gesture announced on adding, which leaves the event inactive; a new
    // gesture, which clicks; and a removal during that press.
    auto event = std::make_shared<ClickPressEvent>("fist");
    rec.bind(*event, {"click", "release"});
    event->set_bodypart_names({{"Left", "hand"}});
    Stage stage(event, {&left});
    GesturePtr held = left.gesture("fist");
    stage.add({held});
    EXPECT_FALSE(stage.active());
    stage.frame();
    // Nothing was pressed, so this removal and the later end of the held gesture must not send a
    // "release".
    stage.remove();
    stage.frame({}, {held});
    EXPECT_EQ(rec.take(), Calls{});
    stage.frame({left.gesture("fist")});
    EXPECT_EQ(rec.take(), Calls{"click()"});
    // Here the button is down, so removal has to let it go; the end of the gesture may not reach
    // an event that has been removed.
    stage.remove();
    EXPECT_EQ(rec.take(), Calls{"release()"});
}

// The right hand's pinch clicks alone; both hands pinching (a zoom) press nothing on the way in
// or out, whichever hand pinches or lets go first; frames_for_press is 3 here.
TEST_F(HandEvents, ExclusiveClickPressesOnlyForOneHand) {
    // A span [first, last] ends in frame last + 1, which is where its release is expected. A pinch
    // over frames 1 to 5 reaches the third frame at 3, clicks there and releases at 6. One over
    // frame 1 alone ends in frame 2 before reaching three, so click and release both come in that
    // frame. When the other hand joins at 5 during a hold, the button is released at once and not
    // pressed again.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> hand, off;  // [first, last] frames of each gesture
        Calls calls;
        std::vector<std::pair<int, int>> held_at_add = {};  // the hand's, held across a switch
    };
    const Case cases[] = {
        {"a held pinch presses on its third frame", {{1, 5}}, {}, {"3:click()", "6:release()"}},
        {"a quick pinch clicks as it ends", {{1, 1}}, {}, {"2:click()", "2:release()"}},
        {"the other hand joins before the press", {{1, 8}}, {{3, 5}}, {}},
        {"the other hand first, it lets go first", {{2, 8}}, {{1, 4}}, {}},
        {"both in one frame, this hand lets go first", {{1, 4}}, {{1, 8}}, {}},
        {"the other hand joins during a hold", {{1, 8}}, {{5, 6}}, {"3:click()", "5:release()"}},
        {"the other hand alone", {}, {{1, 5}}, {}},
        {"a quick pinch ends as the other begins", {{1, 1}}, {{2, 4}}, {}},
        {"after a zoom a new pinch clicks", {{1, 3}, {6, 9}}, {{1, 3}}, {"8:click()", "10:release()"}},
        {"held across a switch", {{5, 6}}, {}, {"7:click()", "7:release()"}, {{0, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto event = std::make_shared<SingleHandExclusiveClickPressEvent>("index_pinch");
        rec.bind(*event, {"click", "release"});
        event->set_bodypart_names({{"Right", "hand"}, {"Left", "off_hand"}});
        Stage stage(event, {&left, &right});
        std::map<std::pair<int, int>, GesturePtr> live;
        std::vector<GesturePtr> held;
        for (const auto& span : c.held_at_add) held.push_back(live[span] = right.gesture("index_pinch"));
        stage.add(held);
        Calls calls;
        for (int f = 1; f <= 12; ++f) {
            std::vector<GesturePtr> begin, end;
            auto spans = [&](const std::vector<std::pair<int, int>>& of, FakeBodyPart& part) {
                for (const auto& span : of) {
                    if (span.first == f) begin.push_back(live[span] = part.gesture("index_pinch"));
                    if (span.second + 1 == f) end.push_back(live[span]);
                }
            };
            spans(c.hand, right);
            spans(c.off, left);
            // The span held across the switch starts at 0, which the loop never reaches, so it
            // begins only through add. The loop just ends it, in frame 3. The pinch over frames 5
            // and 6 is then a new, quick one and clicks at 7.
            spans(c.held_at_add, right);
            stage.frame(begin, end);
            // The frame number goes in front of each call, so that one comparison checks both the
            // calls and their timing.
            for (auto& call : rec.take()) calls.push_back(std::to_string(f) + ":" + call);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(stage.active());
    }
}

// Frames in which the tracker holds the hand over a moment's loss neither count towards the
// press nor press: the button goes down in a frame the hand is seen.
TEST_F(HandEvents, ExclusiveClickPressesOnlyOnFramesTheHandIsSeen) {
    // Seen frames are added up across the gap. With frames 2 to 4 unseen, frames 1, 5 and 6 make
    // three; with 3 to 5 unseen, frames 1, 2 and 6 do. Both press at 6.
    struct Case {
        std::pair<int, int> unseen;  // [first, last] frames held
        Calls calls;
    };
    const Case cases[] = {{{2, 4}, {"6:click()", "11:release()"}}, {{3, 5}, {"6:click()", "11:release()"}},
                          {{0, -1}, {"3:click()", "11:release()"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unseen.first);
        test::SteppedClock clock;
        // The dropout time of 0.2 s lets the tracker keep the hand through the unseen frames; the
        // gesture itself lasts until frame 11.
        FakeBodyPart pinching("Right", 0.2);
        auto event = std::make_shared<SingleHandExclusiveClickPressEvent>("index_pinch");
        rec.bind(*event, {"click", "release"});
        event->set_bodypart_names({{"Right", "hand"}, {"Left", "off_hand"}});
        Stage stage(event, {&left, &pinching});
        stage.add();
        GesturePtr pinch = pinching.gesture("index_pinch");
        Calls calls;
        for (int f = 1; f <= 12; ++f) {
            clock.frame();
            // An empty set of landmarks reports the hand as unseen in this frame.
            pinching.show(f >= c.unseen.first && f <= c.unseen.second ? test::Landmarks{} : hand(0.2));
            stage.frame(f == 1 ? std::vector<GesturePtr>{pinch} : std::vector<GesturePtr>{},
                        f == 11 ? std::vector<GesturePtr>{pinch} : std::vector<GesturePtr>{});
            for (auto& call : rec.take()) calls.push_back(std::to_string(f) + ":" + call);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

// Only x and y of the palm centre are sent; its depth is left out. Two of the four frames send a
// move: the gesture ends in the third before the event's update, so the third and the fourth send
// nothing.
TEST_F(HandEvents, HandActiveMovesToThePalmCentreEveryFrame) {
    auto event = std::make_shared<HandActiveEvent>();
    rec.bind(*event, {"move"});
    event->set_bodypart_names({{"Left", "hand"}});
    Stage stage(event, {&left});
    stage.add();
    GesturePtr facing = left.gesture("facing_camera");
    left.show(hand(0.1, {{"palm_center", {0.25, 0.75, -0.1}}}));
    stage.frame({facing});
    left.show(hand(0.1, {{"palm_center", {0.3, 0.7, -0.1}}}));
    stage.frame();
    stage.frame({}, {facing});
    stage.frame();
    EXPECT_EQ(rec.take(), (Calls{"move(0.25, 0.75)", "move(0.3, 0.7)"}));
}

// A push starts at the first frame in which the palm grows and ends at the first in which it
// shrinks. Its growth is the palm height at the end over that at the start, less 1, and must be
// above min_distance. For a valid push that is 0.135 / 0.110 - 1, about 0.227: enough for a
// minimum of 0.15, too little for 0.25. The largest height, 0.140, does not enter into it.
TEST_F(HandEvents, DepthClickNeedsAFastLargeEnoughPush) {
    struct Case {
        const char* what;
        std::vector<double> heights;  // one per frame, 0.1 s apart
        double min_distance;
        Calls calls;
    };
    // For the exact minimum, 0.3125 / 0.25 - 1 is 0.25, which passes 0.24 but not 0.25. The slow
    // push starts at 0.1 s and ends at 0.7 s, so it fails on its 0.6 s although it grows enough.
    // The move goes to x = 0.1, the palm centre of the second frame, where the push began.
    const Case cases[] = {
        {"valid push", {0.100, 0.110, 0.140, 0.135}, 0.15, {"move(0.1, 0.5)", "click()"}},
        {"too little growth", {0.100, 0.110, 0.140, 0.135}, 0.25, {}},
        {"growth exactly the minimum", {0.125, 0.25, 0.5, 0.3125}, 0.25, {}},
        {"growth just above the minimum", {0.125, 0.25, 0.5, 0.3125}, 0.24, {"move(0.1, 0.5)", "click()"}},
        {"equal frame keeps the push", {0.100, 0.110, 0.110, 0.140, 0.135}, 0.15, {"move(0.1, 0.5)", "click()"}},
        {"too slow", {0.100, 0.110, 0.115, 0.120, 0.125, 0.130, 0.140, 0.135}, 0.15, {}},
        {"first update never starts a push", {0.140, 0.135}, 0.0, {}},
    };
    for (const auto& c : cases) {
        // Set before the event is built, and set again for each case, as the value stays in memory
        // for the next one.
        test::set_setting("events/hand_depth_click/min_distance", c.min_distance);
        double now = 100.0;
        // The event's clock reads this variable by reference, so it must live as long as the
        // event.
        auto event = std::make_shared<HandDepthClickEvent>([&now] { return now; });
        rec.bind(*event, {"move", "click"});
        event->set_bodypart_names({{"Left", "hand"}});
        Stage stage(event, {&left});
        stage.add();
        GesturePtr facing = left.gesture("facing_camera");
        for (size_t i = 0; i < c.heights.size(); ++i) {
            // The palm centre moves every frame; the click goes where the push began.
            left.show(hand(c.heights[i], {{"palm_center", {0.1 * static_cast<double>(i), 0.5, 0.0}}}));
            stage.frame(i == 0 ? std::vector<GesturePtr>{facing} : std::vector<GesturePtr>{});
            // Time moves on after the frame, so frame i runs at 100 + 0.1 * i seconds.
            now += 0.1;
        }
        EXPECT_EQ(rec.take(), c.calls) << c.what;
    }
}

// Checks the time limit at its exact value, then that a push which failed does not stop later
// ones.
TEST_F(HandEvents, DepthClickTimesThePushOnItsClock) {
    double now = 0.0;
    auto event = std::make_shared<HandDepthClickEvent>([&now] { return now; });
    rec.bind(*event, {"click"});  // "move" is optional
    event->set_bodypart_names({{"Left", "hand"}});
    EXPECT_NO_THROW(event->check_binding());
    Stage stage(event, {&left});
    stage.add();
    GesturePtr facing = left.gesture("facing_camera");
    // Quarter seconds are exact in binary, so the push from 0.25 to 0.75 lasts exactly 0.5 s, with
    // no rounding to tip it either way.
    const std::pair<double, double> frames[] = {{0.100, 0.0}, {0.110, 0.25}, {0.140, 0.5}, {0.135, 0.75}};
    for (const auto& [h, t] : frames) {
        now = t;
        left.show(hand(h, {{"palm_center", {0.5, 0.5, 0.0}}}));
        stage.frame(t == 0.0 ? std::vector<GesturePtr>{facing} : std::vector<GesturePtr>{});
    }
    EXPECT_EQ(rec.take(), Calls{});  // exactly the limit (0.5 s) is too slow
    // The palm grows again from 0.135 to 0.150, which starts a new push; it ends at 0.149, below
    // its own start.
    now = 0.875;
    left.show(hand(0.150, {{"palm_center", {0.5, 0.5, 0.0}}}));
    stage.frame();
    now = 1.0;
    left.show(hand(0.149, {{"palm_center", {0.5, 0.5, 0.0}}}));
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{});  // a new push too small: 0.149 / 0.150
    // The clock stands still here, so only the growth decides. The height 0.2 is above the last
    // 0.149 and starts the push, and 0.24 ends it: 0.24 / 0.2 - 1 is 0.2.
    for (double h : {0.2, 0.25, 0.24}) {  // grows by 20 % from the first growing frame
        left.show(hand(h, {{"palm_center", {0.5, 0.5, 0.0}}}));
        stage.frame();
    }
    EXPECT_EQ(rec.take(), Calls{"click()"});
}

// The fixture asks for 5 frames. While the condition lasts, the count starts over after each call,
// so ten frames facing the camera fire at 5 and at 10.
TEST_F(HandEvents, IdleSwitchCountsFramesOfTheAwaitedCondition) {
    // currently_idle true waits for the hand to face the camera; false for it to go away.
    auto active_waiter = std::make_shared<IdleStateChangeEvent>(true);
    rec.bind(*active_waiter, {"active"});
    active_waiter->set_bodypart_names({{"Right", "hand"}});
    // The "idle" trigger is unbound here; only the one for the awaited direction is required.
    EXPECT_NO_THROW(active_waiter->check_binding());
    Stage stage(active_waiter, {&right});
    stage.add();
    // No hand faces the camera yet, so the condition awaited by this event is not met.
    EXPECT_FALSE(stage.active());
    GesturePtr facing = right.gesture("facing_camera");
    Calls per_frame;
    for (int f = 1; f <= 10; ++f) {
        stage.frame(f == 1 ? std::vector<GesturePtr>{facing} : std::vector<GesturePtr>{});
        auto calls = rec.take();
        if (!calls.empty()) per_frame.push_back(std::to_string(f) + ":" + calls[0]);
    }
    EXPECT_EQ(per_frame, (Calls{"5:active()", "10:active()"}));

    // Interrupted stretches add up: 3 frames, a pause, 2 more.
    auto idle_waiter = std::make_shared<IdleStateChangeEvent>(false);
    rec.bind(*idle_waiter, {"idle"});
    idle_waiter->set_bodypart_names({{"Right", "hand"}});
    Stage idle_stage(idle_waiter, {&right});
    idle_stage.add();  // no hand in view: active at once
    EXPECT_TRUE(idle_stage.active());
    for (int f = 0; f < 3; ++f) idle_stage.frame();
    GesturePtr back = right.gesture("facing_camera");
    // The begin is announced before the event's update, so the event is already inactive and this
    // frame is not counted.
    idle_stage.frame({back});
    idle_stage.frame();
    // The end is announced before the update too, so this frame already counts as the fourth. The
    // next one is the fifth and fires.
    idle_stage.frame({}, {back});
    EXPECT_EQ(rec.take(), Calls{});
    idle_stage.frame();
    EXPECT_EQ(rec.take(), Calls{"idle()"});
}

// A threshold of zero or below never fires, rather than firing in each frame, while a threshold of
// 1 fires in every frame in which the condition holds.
TEST_F(HandEvents, IdleSwitchThresholdEdgesAndBinding) {
    for (double frames : {0.0, -1.0}) {
        test::set_setting("events/idle_state_change/frames_for_switch", frames);
        auto event = std::make_shared<IdleStateChangeEvent>(false);
        rec.bind(*event, {"idle"});
        event->set_bodypart_names({{"Right", "hand"}});
        Stage stage(event, {&right});
        stage.add();
        for (int f = 0; f < 5; ++f) stage.frame();
        EXPECT_EQ(rec.take(), Calls{}) << frames;
    }
    test::set_setting("events/idle_state_change/frames_for_switch", 1);
    auto every = std::make_shared<IdleStateChangeEvent>(false);
    rec.bind(*every, {"idle"});
    every->set_bodypart_names({{"Right", "hand"}});
    Stage stage(every, {&right});
    stage.add();
    stage.frame();
    stage.frame();
    EXPECT_EQ(rec.take(), (Calls{"idle()", "idle()"}));

    // The trigger of the awaited direction must be bound; the other may stay unbound.
    auto unbound = std::make_shared<IdleStateChangeEvent>(true);
    // Binds the wrong direction on purpose: the event waits for "active" and has only "idle".
    rec.bind(*unbound, {"idle"});
    unbound->set_bodypart_names({{"Right", "hand"}});
    EXPECT_THROW(unbound->check_binding(), RuntimeError);
}

TEST_F(HandEvents, GesturesActiveFiresOnceTheCombinationIsHeldLongEnough) {
    using States = GesturesActiveEvent::DesiredStates;
    FakeBodyPart head("head");
    // Builds an event from the wished states, which map a body part to its gestures with true for
    // wanted and false for unwanted. All three parts are mapped, whichever of them a case uses.
    auto make = [&](const States& states, double frames_nr) {
        auto event = std::make_shared<GesturesActiveEvent>(states, frames_nr);
        rec.bind(*event, {"active"});
        event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}, {"head", "face"}});
        return event;
    };

    // A from frame 1, B from frame 5, frames_nr 3: active from frame 5, fires in frame 7 only.
    auto both = make({{"dom_hand", {{"index_pinch", true}}}, {"face", {{"smile", true}}}}, 3);
    Stage stage(both, {&right, &head});
    stage.add();
    Calls fired;
    for (int f = 1; f <= 10; ++f) {
        std::vector<GesturePtr> begin;
        if (f == 1) begin.push_back(right.gesture("index_pinch"));
        if (f == 5) begin.push_back(head.gesture("smile"));
        stage.frame(begin);
        for (auto& c : rec.take()) fired.push_back(std::to_string(f) + ":" + c);
    }
    // The smile begins last, in frame 5, so frames 5, 6 and 7 make up the three. Going on to frame
    // 10 shows that the hold fires just once.
    EXPECT_EQ(fired, Calls{"7:active()"});

    // A wanted, B unwanted; B ends in frame 2, so the count is already 2: fires in frame 3.
    auto unwanted = make({{"dom_hand", {{"index_pinch", true}}}, {"off_hand", {{"index_pinch", false}}}}, 3);
    Stage second(unwanted, {&right, &left});
    GesturePtr b = left.gesture("index_pinch");
    // The unwanted pinch is announced on adding, so the event knows from the start that it is
    // active and stays silent in frame 1. The count follows the wanted gesture: counted from the
    // end of the unwanted one in frame 2, the call would only come at 4.
    second.add({b});
    fired.clear();
    for (int f = 1; f <= 5; ++f) {
        second.frame(f == 1 ? std::vector<GesturePtr>{right.gesture("index_pinch")} : std::vector<GesturePtr>{},
                     f == 2 ? std::vector<GesturePtr>{b} : std::vector<GesturePtr>{});
        for (auto& c : rec.take()) fired.push_back(std::to_string(f) + ":" + c);
    }
    EXPECT_EQ(fired, Calls{"3:active()"});
}

// A webcam breaks a held combination for a frame now and then: one hold fires once however
// long it lasts, and a break up to a moment, the hand's dropout time (0.2 s here), neither starts
// the count again nor makes a second hold; a longer one does. Frames in which the hand is held
// over a loss neither count nor fire.
TEST_F(HandEvents, GesturesActiveFiresOncePerHoldThroughShortBreaks) {
    // The wish needs 5 frames, and a short break pauses the count. With spans 1 to 3 and 5 to 30,
    // frames 1, 2, 3, 5 and 6 make five, so the call comes at 6. With frame 3 and frame 6 missing,
    // frames 1, 2, 4, 5 and 7 make five.
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> shown;  // [first, last] frames of each gesture
        Calls calls;
        std::pair<int, int> unseen = {0, -1};  // [first, last] frames the tracker holds the hand
    };
    const Case cases[] = {
        {"held on", {{1, 40}}, {"5:active()"}},
        {"one bad frame before the count is reached", {{1, 3}, {5, 30}}, {"6:active()"}},
        {"one bad frame after it", {{1, 8}, {10, 40}}, {"5:active()"}},
        {"a bad frame in every few", {{1, 2}, {4, 5}, {7, 8}, {10, 11}}, {"7:active()"}},
        {"four frames away", {{1, 3}, {8, 20}}, {"9:active()"}},
        {"ten frames away: a new hold", {{1, 3}, {14, 30}}, {"18:active()"}},
        {"two holds", {{1, 10}, {21, 30}}, {"5:active()", "25:active()"}},
        {"unseen three frames before the count", {{1, 40}}, {"8:active()"}, {3, 5}},
        {"unseen from the frame that would have fired", {{1, 40}}, {"9:active()"}, {5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SteppedClock clock;
        // This dropout time serves two cases: how long the tracker holds an unseen hand, and how
        // long a break in the gesture may last within one hold.
        FakeBodyPart little("Left", 0.2);
        auto event = std::make_shared<GesturesActiveEvent>(
            GesturesActiveEvent::DesiredStates{{"hand", {{"pinky_pinch", true}}}}, 5);
        rec.bind(*event, {"active"});
        event->set_bodypart_names({{"Left", "hand"}});
        Stage stage(event, {&little});
        stage.add();
        // Keeps the gesture of each span by its index, so that its end is announced with the same
        // pointer as its begin.
        std::vector<GesturePtr> live(c.shown.size());
        Calls calls;
        // Runs past the longest span, which ends at 40, so that a second call late in a hold or
        // after it would be noticed.
        for (int f = 1; f <= 45; ++f) {
            clock.frame();
            // Unseen frames do not end the gesture; only the landmarks are gone. With frames 5 to
            // 8 unseen, the fifth counted frame is 9.
            little.show(f >= c.unseen.first && f <= c.unseen.second ? test::Landmarks{} : hand(0.2));
            std::vector<GesturePtr> begin, end;
            for (size_t i = 0; i < c.shown.size(); ++i) {
                if (c.shown[i].first == f) begin.push_back(live[i] = little.gesture("pinky_pinch"));
                if (c.shown[i].second + 1 == f) end.push_back(live[i]);
            }
            stage.frame(begin, end);
            for (auto& call : rec.take()) calls.push_back(std::to_string(f) + ":" + call);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

// A wish needs at least one gesture marked true. One that names only unwanted gestures is refused
// on construction, just like an empty one.
TEST_F(HandEvents, GesturesActiveRefusesAnEmptyWishAndNeverFiresBelowOneFrame) {
    EXPECT_THROW(GesturesActiveEvent({{"dom_hand", {{"fist", false}}}}), RuntimeError);
    EXPECT_THROW(GesturesActiveEvent({}), RuntimeError);

    // A count of 0 is accepted on construction, but the event makes no call even while its gesture
    // is held.
    auto event = std::make_shared<GesturesActiveEvent>(GesturesActiveEvent::DesiredStates{{"hand", {{"fist", true}}}}, 0);
    rec.bind(*event, {"active"});
    event->set_bodypart_names({{"Left", "hand"}});
    Stage stage(event, {&left});
    stage.add();
    stage.frame({left.gesture("fist")});
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{});
}

}  // namespace
}  // namespace zv
