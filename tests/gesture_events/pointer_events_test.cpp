// Scroll, zoom, touch press, in-air keyboard hover and click, palm height and pen drag.
#include <gtest/gtest.h>

#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/keyboard_active_event.h"
#include "scripts/gesture_events/keyboard_click_event.h"
#include "scripts/gesture_events/palm_height_change_event.h"
#include "scripts/gesture_events/pen_drag_event.h"
#include "scripts/gesture_events/scroll_event.h"
#include "scripts/gesture_events/touch_press_event.h"
#include "scripts/gesture_events/zoom_event.h"
#include "tests/gesture_events/event_stage.h"
#include "tests/support/error_parts.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::hand;
using test::Landmarks;
using test::Recorder;
using test::Stage;
using Calls = std::vector<std::string>;
using Gestures = std::vector<GesturePtr>;

// Each test drives one kind of event frame by frame with faked hands and compares what the event
// does with results worked out by hand. The usual order is to change settings, build the event,
// bind its triggers to the recorder, map the hands to roles, put it on a stage and add it, then
// run frames. Settings have to come before the event, because constructors already act on them and
// some throw on bad values. The hands and the recorder last for the whole test, so a loop over
// cases must empty the recorder before its next case.
class PointerEvents : public ::testing::Test {
protected:
    // gtest runs this before each test, so a test changes settings on top of the loaded ones. Both
    // hands start with a palm height of 0.25, which serves tests that never place a hand
    // themselves.
    void SetUp() override {
        test::load_test_config();
        left.show(hand(0.25));
        right.show(hand(0.25));
    }
    // Runs frames and collects "frame:call" texts.
    template <class PerFrame>
    Calls run(Stage& stage, int frames, PerFrame per_frame) {
        // Calls recorded before the first frame and not yet taken would be labelled as frame 1, so
        // a test whose event already reports on add() has to take those itself.
        Calls out;
        // Frames count from 1, so the `f` a test compares against is the number that appears in
        // its expected texts.
        for (int f = 1; f <= frames; ++f) {
            Gestures begin, end;
            per_frame(f, begin, end);
            // The callback has run by now, so the landmarks and gestures it set belong to this
            // same frame.
            stage.frame(begin, end);
            // Taking the calls after every frame empties the recorder, which ties each call to the
            // frame that made it.
            for (auto& c : rec.take()) out.push_back(std::to_string(f) + ":" + c);
        }
        return out;
    }
    // These names are the keys by which set_bodypart_names gives each hand its role.
    FakeBodyPart left{"Left"}, right{"Right"};
    Recorder rec;
};

// A scroll hand: palm height 0.25, middle fingertip `tip_dy` below its joint, index fingertip
// `apart` to the side of the middle one.
Landmarks scroll_hand(double tip_dy, double apart) {
    // Both fingertips share one height, so the distance between them is exactly `apart`. Divided
    // by the palm height it gives the ratio the event tests: 0.125 / 0.25 = 0.5.
    return hand(0.25, {{"middle_upperj", {0.5, 0.25, 0.0}},
                       {"middle_tip", {0.5, 0.25 + tip_dy, 0.0}},
                       {"index_tip", {0.5 + apart, 0.25 + tip_dy, 0.0}}});
}
// The expected speed is the fingertip's drop below the joint in palm heights, plus 0.15. A drop of
// 0.125 gives 0.5 + 0.15 = 0.65, and a rise of 0.125 gives -0.5 + 0.15 = -0.35, so the two
// directions are not symmetric. The subtraction repeats the one between the landmarks of
// scroll_hand.
double scroll_speed(double tip_dy) { return ((0.25 + tip_dy) - 0.25) / 0.25 + 0.15; }

TEST_F(PointerEvents, ScrollWaitsForTheFramesAndTheFingersTogether) {
    auto event = std::make_shared<ScrollEvent>();  // frames_for_switch 3, threshold 0.5
    rec.bind(*event, {"scroll"});
    event->set_bodypart_names({{"Right", "hand"}});
    Stage stage(event, {&right});
    stage.add();
    GesturePtr g = right.gesture("scroll");
    // Each pair is `tip_dy` and `apart`. Frame 5 meets the ratio threshold exactly and counts as
    // apart; frame 6 has 0.0625 / 0.25 = 0.25 and scrolls at once, so spreading the fingers does
    // not restart the count of three.
    const std::pair<double, double> frames[] = {
        {0.125, 0.0},      // frame count 1
        {0.125, 0.0},      // 2
        {0.125, 0.0},      // 3: scrolls, bent finger gives a positive speed
        {-0.125, 0.0},     // raised finger: negative
        {-0.125, 0.125},   // apart (ratio exactly 0.5): nothing, still active
        {-0.125, 0.0625},  // together again
    };
    const Calls calls = run(stage, 6, [&](int f, Gestures& begin, Gestures&) {
        right.show(scroll_hand(frames[f - 1].first, frames[f - 1].second));
        if (f == 1) begin.push_back(g);
    });
    EXPECT_EQ(calls, (Calls{"3:scroll(" + float_repr(scroll_speed(0.125)) + ")",
                            "4:scroll(" + float_repr(scroll_speed(-0.125)) + ")",
                            "6:scroll(" + float_repr(scroll_speed(-0.125)) + ")"}));
    // No frame ended the gesture, so the event stays active although frame 5 sent nothing.
    EXPECT_TRUE(stage.active());
}

// A hand the tracker holds over a moment's loss turns no wheel, and its frames do not count
// towards the scroll's start.
TEST_F(PointerEvents, AHandHeldOverALossTurnsNoWheel) {
    test::SteppedClock clock;
    FakeBodyPart scrolling("Right", 0.2);
    auto event = std::make_shared<ScrollEvent>();  // frames_for_switch 3
    rec.bind(*event, {"scroll"});
    event->set_bodypart_names({{"Right", "hand"}});
    Stage stage(event, {&scrolling});
    stage.add();
    GesturePtr g = scrolling.gesture("scroll");
    const Calls calls = run(stage, 8, [&](int f, Gestures& begin, Gestures&) {
        clock.frame();
        // Empty landmarks make the hand lost for that frame. Frames 2 and 3 fall before the scroll
        // has started, frame 6 after it.
        scrolling.show(f == 2 || f == 3 || f == 6 ? Landmarks{} : scroll_hand(0.125, 0.0));
        if (f == 1) begin.push_back(g);
    });
    const std::string scroll = "scroll(" + float_repr(scroll_speed(0.125)) + ")";
    // Only frames with a seen hand count: frame 1 is the first, 4 the second and 5 the third,
    // which scrolls. Had the lost frames counted, scrolling would start by frame 4. The loss at
    // frame 6 costs just that frame, and 7 scrolls without a new count.
    EXPECT_EQ(calls, (Calls{"5:" + scroll, "7:" + scroll, "8:" + scroll}));
}

TEST_F(PointerEvents, ScrollMovementThresholdIsInclusive) {
    // With a count of 1 the frame that begins the gesture can already scroll, so a single frame
    // per case shows what the threshold does.
    test::set_setting("events/scroll/frames_for_switch", 1);
    struct Case {
        double tip_dy;
        double threshold;
        bool scrolls;
    };
    const double dy = 0.0625;
    const double speed = scroll_speed(dy);
    // The speed for 0.0625 is 0.25 + 0.15 = 0.4. A threshold equal to it passes, while the next
    // larger double blocks it, which pins the comparison to the exact boundary. In the last case
    // -0.0375 / 0.25 + 0.15 comes out at about 0.
    const Case cases[] = {
        {dy, speed, true},
        {dy, std::nextafter(speed, 1.0), false},
        {-0.0375, 0.0, true},  // about zero speed still passes a threshold of 0
    };
    for (const auto& c : cases) {
        // The threshold is set before the event is built, and each case gets a new event, so no
        // frame count carries over.
        test::set_setting("events/scroll/movement_threshold", c.threshold);
        auto event = std::make_shared<ScrollEvent>();
        rec.bind(*event, {"scroll"});
        event->set_bodypart_names({{"Right", "hand"}});
        Stage stage(event, {&right});
        stage.add();
        right.show(scroll_hand(c.tip_dy, 0.0));
        stage.frame({right.gesture("scroll")});
        EXPECT_EQ(rec.take().size(), c.scrolls ? 1u : 0u) << c.tip_dy << " " << c.threshold;
    }
}

TEST_F(PointerEvents, ZoomPassesTheChangeOfTheHandsDistance) {
    // Palms 0.25 each: the hands distance is 4 x the fingertip distance.
    test::set_setting("events/zoom/movement_threshold", 0.25);
    // Both fingertips have the same height, so their distance is the difference of the two x
    // values. For 0.25 and 0.375 that is 0.125, and 0.125 / 0.25 gives a hands distance of 0.5.
    auto tips = [&](double dom_x, double off_x) {
        right.show(hand(0.25, {{"index_tip", {dom_x, 0.5, 0.0}}}));
        left.show(hand(0.25, {{"index_tip", {off_x, 0.5, 0.0}}}));
    };
    // A change needs two distances, so the first frame can only store one. That is why counts of 0
    // and 1 behave like 2.
    for (double configured : {0.0, 1.0}) {  // both act as 2
        test::set_setting("events/zoom/frames_for_switch", configured);
        auto event = std::make_shared<ZoomEvent>();
        rec.bind(*event, {"zoom"});
        event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
        Stage stage(event, {&left, &right});
        stage.add();
        GesturePtr dom = right.gesture("index_pinch");
        GesturePtr off = left.gesture("index_pinch");
        // Frame 3 shows that a change has to exceed the threshold, yet its distance is still kept:
        // frame 4 reports 0.25 - 0.75 = -0.5, where measuring from frame 2 would give -0.75.
        const std::pair<double, double> frames[] = {
            {0.25, 0.375},   // 1: 0.5, stored only
            {0.25, 0.5},     // 2: 1.0, +0.5 apart
            {0.25, 0.4375},  // 3: 0.75, -0.25 equals the threshold: stored, not passed
            {0.25, 0.3125},  // 4: 0.25, -0.5 together
            {0.25, 0.5},     // 5: off hand lets go
            {0.25, 0.5},     // 6: pinches again: 1.0, stored only
            {0.25, 0.625},   // 7: 1.5
        };
        const Calls calls = run(stage, 7, [&](int f, Gestures& begin, Gestures& end) {
            tips(frames[f - 1].first, frames[f - 1].second);
            if (f == 1) begin = {dom, off};
            if (f == 5) end = {off};
            // The second pinch is a new gesture object. Frame 6 only stores its distance; measured
            // against frame 4 it would have reported 1.0 - 0.25 = 0.75. Frame 7 then gives 1.5 -
            // 1.0 = 0.5.
            if (f == 6) {
                off = left.gesture("index_pinch");
                begin = {off};
            }
        });
        EXPECT_EQ(calls, (Calls{"2:zoom(0.5)", "4:zoom(-0.5)", "7:zoom(0.5)"})) << configured;
    }

    test::set_setting("events/zoom/frames_for_switch", 5);
    test::set_setting("events/zoom/movement_threshold", 0.0);
    auto slow = std::make_shared<ZoomEvent>();
    rec.bind(*slow, {"zoom"});
    slow->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage stage(slow, {&left, &right});
    stage.add();
    const Calls calls = run(stage, 5, [&](int f, Gestures& begin, Gestures&) {
        // The hands part by 0.0625 a frame, so the hands distance is 0.25 times the frame number.
        tips(0.25, 0.25 + 0.0625 * f);
        if (f == 1) begin = {right.gesture("index_pinch"), left.gesture("index_pinch")};
    });
    // Distances are stored while the frames are still being counted. Frame 5 therefore reports
    // 1.25 - 1.0 = 0.25, the change since frame 4, and not the 1.0 gathered since frame 1.
    EXPECT_EQ(calls, (Calls{"5:zoom(0.25)"}));
}

TEST_F(PointerEvents, TouchPressCarriesTheOffHandFingertip) {
    auto event = std::make_shared<TouchPressEvent>("index_pinch");
    rec.bind(*event, {"click", "press", "release"});
    event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage stage(event, {&left, &right});
    stage.add();
    // The fingertip has a depth of -0.5, but the expected press holds only x and y.
    left.show(hand(0.25, {{"index_tip", {0.25, 0.75, -0.5}}}));
    GesturePtr dom = right.gesture("index_pinch"), off = left.gesture("index_pinch");
    // A separate gesture object for the off hand's solo pinch, which begins and ends before the
    // dominant hand touches, leaving `off` to begin during the contact.
    GesturePtr off_alone = left.gesture("index_pinch");
    const Calls calls = run(stage, 7, [&](int f, Gestures& begin, Gestures& end) {
        if (f == 1) begin = {off_alone};  // the off hand alone starts nothing
        if (f == 2) end = {off_alone};
        if (f == 3) begin = {dom};
        if (f == 4) begin = {off};
        if (f == 5) end = {off};
        if (f == 7) end = {dom};
    });
    // The dominant hand's pinch alone decides click and release. Press repeats on every frame of
    // the contact, with the off hand's fingertip while that hand pinches too and None otherwise.
    // The frame that ends the contact sends release and no further press.
    EXPECT_EQ(calls, (Calls{"3:click()", "3:press(None)", "4:press((0.25, 0.75))", "5:press(None)",
                            "6:press(None)", "7:release()"}));
    EXPECT_FALSE(stage.active());
}

TEST_F(PointerEvents, TouchPressRemovalAndPartialBinding) {
    auto event = std::make_shared<TouchPressEvent>("fist");
    // With only press bound, the click and release of this contact have no function to call and
    // must pass without an error.
    rec.bind(*event, {"press"});
    event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage stage(event, {&left, &right});
    stage.add();
    stage.remove();  // idle: nothing
    GesturePtr dom = right.gesture("fist");
    // The event still takes frames after the idle removal. The first begins a contact and presses
    // once; the second ends it without another press.
    stage.frame({dom});
    stage.frame({}, {dom});
    EXPECT_EQ(rec.take(), (Calls{"press(None)"}));

    auto pressing = std::make_shared<TouchPressEvent>("fist");
    rec.bind(*pressing, {"release"});
    pressing->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage second(pressing, {&left, &right});
    GesturePtr held = right.gesture("fist");
    second.add({held});  // built while the gesture is held: no contact until it begins anew
    second.frame();
    second.frame({}, {held});
    EXPECT_EQ(rec.take(), Calls{});
    // A new gesture object starts a real contact, and removing the event in the middle of it must
    // still send the release.
    second.frame({right.gesture("fist")});
    second.remove();
    EXPECT_EQ(rec.take(), (Calls{"release()"}));
}

TEST_F(PointerEvents, KeyboardHoverReportsFingertipsOfFacingHands) {
    const Landmarks tips{{"index_tip", {0.25, 0.5, 0.0}}, {"middle_tip", {0.375, 0.5, 0.0}}};
    struct Case {
        Value fingers;
        bool dom_faces;
        Calls first_frame;
    };
    // A repeated finger yields one entry. An empty finger list still names the facing hand, with
    // an empty set, whereas a hand that is not facing has no entry at all. The left hand never
    // faces here, so off_hand never appears.
    const Case cases[] = {
        {Value::list({"index", "middle"}), true,
         {"move({'dom_hand': {(0.25, 0.5, 'index_tip'), (0.375, 0.5, 'middle_tip')}})"}},
        {Value::list({"index", "index"}), true, {"move({'dom_hand': {(0.25, 0.5, 'index_tip')}})"}},
        {Value::list({}), true, {"move({'dom_hand': set()})"}},
        {Value::list({"index"}), false, {"move({})"}},
    };
    for (const auto& c : cases) {
        test::set_setting("events/keyboard/landmarks", c.fingers);
        auto event = std::make_shared<KeyboardActiveEvent>();
        rec.bind(*event, {"move", "clear"});
        event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
        Stage stage(event, {&left, &right});
        stage.add();
        // This event is active as soon as it is added, without any gesture, which is why a frame
        // with no facing hand still calls move with an empty dictionary.
        EXPECT_TRUE(stage.active());
        right.show(hand(0.25, tips));
        stage.frame(c.dom_faces ? Gestures{right.gesture("facing_camera")} : Gestures{});
        EXPECT_EQ(rec.take(), c.first_frame);
        stage.remove();
        EXPECT_EQ(rec.take(), Calls{"clear()"});
    }
    // One name that is not an accepted finger makes the constructor throw, even beside a valid
    // one.
    test::set_setting("events/keyboard/landmarks", Value::list({"index", "wrist"}));
    EXPECT_THROW(KeyboardActiveEvent(), RuntimeError);
}

TEST_F(PointerEvents, KeyboardClickRepeatsClicksAndReleasesPerRoleAndGesture) {
    // Fingers index and middle with "pinch": gestures index_pinch and middle_pinch.
    std::vector<std::tuple<std::string, std::string, double>> clicks;
    auto event = std::make_shared<KeyboardClickEvent>();
    EXPECT_EQ(event->get_all_used_gestures(), (NameSet{"index_pinch", "middle_pinch"}));
    // Clicks are collected apart from the recorder because their third argument is a time, which
    // cannot be written into a fixed expected text. Only their number and order are checked.
    event->set_trigger_functions(
        {{"click",
          [&](const TriggerArgs& a) { clicks.emplace_back(a[0].as_text(), a[1].as_text(), a[2].as_number()); }},
         {"release", rec.func("release")}});
    event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage stage(event, {&left, &right});
    // A pinch held across the mode switch types nothing until it is made anew.
    GesturePtr held_before = right.gesture("index_pinch");
    stage.add({held_before});
    GesturePtr off_index = left.gesture("index_pinch"), dom_middle = right.gesture("middle_pinch");
    GesturePtr dom_index = right.gesture("index_pinch");
    // Frame 4 ends two pinches and begins another in the same notification. `held_before` ends at
    // frame 3 and must cause no release, as it never clicked.
    const Calls releases = run(stage, 6, [&](int f, Gestures& begin, Gestures& end) {
        if (f == 2) begin = {off_index, dom_middle};
        if (f == 3) end = {held_before};
        if (f == 4) end = {off_index, dom_middle};
        if (f == 4) begin = {dom_index};
        if (f == 6) end = {dom_index};
    });
    // A release goes out in the update of the frame whose notification ended the gesture.
    EXPECT_EQ(releases, (Calls{"4:release('dom_hand', 'middle_pinch')", "4:release('off_hand', 'index_pinch')",
                               "6:release('dom_hand', 'index_pinch')"}));
    // Clicks are grouped by role and gesture, since several pinches held at once mix their clicks
    // in one list.
    std::map<std::string, std::vector<double>> times;
    for (const auto& [role, gesture, t] : clicks) times[role + "/" + gesture].push_back(t);
    // `held_before` has the same role and gesture as `dom_index`, so any click it caused would
    // push this count above 2.
    EXPECT_EQ(times["dom_hand/index_pinch"].size(), 2u);  // frames 4-5
    EXPECT_EQ(times["dom_hand/middle_pinch"].size(), 2u);  // frames 2-3
    EXPECT_EQ(times["off_hand/index_pinch"].size(), 2u);
    for (auto& [key, t] : times) EXPECT_TRUE(std::is_sorted(t.begin(), t.end())) << key;
    EXPECT_FALSE(stage.active());
}

TEST_F(PointerEvents, KeyboardClickRemovalReleasesHeldClicks) {
    auto event = std::make_shared<KeyboardClickEvent>();
    rec.bind(*event, {"release"});
    // This adds click beside the release bound just above; the recorded release below depends on
    // that binding staying in place.
    event->set_trigger_functions({{"click", [](const TriggerArgs&) {}}});
    event->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage stage(event, {&left, &right});
    stage.add();
    stage.frame({left.gesture("middle_pinch")});
    stage.remove();
    EXPECT_EQ(rec.take(), (Calls{"release('off_hand', 'middle_pinch')"}));

    // A release that raises stops none of the others; the first error comes last.
    auto both = std::make_shared<KeyboardClickEvent>();
    TriggerFunc record = rec.func("release");
    both->set_trigger_functions({{"click", [](const TriggerArgs&) {}},
                                 {"release", [&](const TriggerArgs& args) {
                                      // The call is recorded before the throw, so the recorder
                                      // shows every release attempted, including those that fail.
                                      record(args);
                                      // The error carries the text of the call that raised it,
                                      // which lets the check below tell the first error from the
                                      // later one.
                                      throw RuntimeError({"handler failed", rec.calls.back()});
                                  }}});
    both->set_bodypart_names({{"Right", "dom_hand"}, {"Left", "off_hand"}});
    Stage held(both, {&left, &right});
    held.add();
    held.frame({left.gesture("middle_pinch"), right.gesture("index_pinch")});
    // Both releases throw, and the error that reaches the caller is that of dom_hand, released
    // first although the left hand's gesture was listed first.
    EXPECT_EQ(test::parts_of([&] { held.remove(); }),
              (std::vector<std::string>{"handler failed", "release('dom_hand', 'index_pinch')"}));
    EXPECT_EQ(rec.take(), (Calls{"release('dom_hand', 'index_pinch')", "release('off_hand', 'middle_pinch')"}));

    // With no fingers set there are no gestures to listen for, and the event stays inactive.
    test::set_setting("events/keyboard/landmarks", Value::list({}));
    auto empty = std::make_shared<KeyboardClickEvent>();
    EXPECT_TRUE(empty->get_all_used_gestures().empty());
    EXPECT_FALSE(empty->get_state());
}

TEST_F(PointerEvents, PalmHeightReportsALevelHeldForEnoughFrames) {
    // Bounds 0, 0.1, 0.2, 0.3; palm heights that land in levels 0..3.
    const double height_of_level[] = {0.05, 0.15, 0.25, 0.35};
    struct Case {
        const char* what;
        std::optional<long> active_level;
        double frames_for_switch;
        std::vector<int> levels;
        Calls calls;
    };
    // Adding the event reports the active level at once, labelled 0, with a missing level reported
    // as 0. A new level then needs its frames in a row: in 2, 2, 1, 2, 2 the 1 restarts the count,
    // so three is never reached. Once reported, a level is active and is not repeated, as the
    // fourth frame of the first case shows. Without an active level even level 0 counts as new.
    const Case cases[] = {
        {"three frames at a new level", 1, 3, {2, 2, 2, 2}, {"0:level_change(1)", "3:level_change(2)"}},
        {"interrupted by the active level", 1, 3, {2, 2, 1, 2, 2}, {"0:level_change(1)"}},
        {"interrupted by a third level", 1, 3, {2, 3, 2}, {"0:level_change(1)"}},
        {"one frame suffices", 1, 1, {1, 3, 3}, {"0:level_change(1)", "2:level_change(3)"}},
        {"zero frames never report", 1, 0, {2, 2, 2}, {"0:level_change(1)"}},
        {"no active level reports 0 again", std::nullopt, 2, {0, 0, 0}, {"0:level_change(0)", "2:level_change(0)"}},
    };
    for (const auto& c : cases) {
        test::set_setting("events/palm_height_change/frames_for_switch", c.frames_for_switch);
        auto event = std::make_shared<PalmHeightChangeEvent>(c.active_level);
        rec.bind(*event, {"level_change"});
        event->set_bodypart_names({{"Right", "hand"}});
        Stage stage(event, {&right});
        stage.add();
        Calls calls;
        // The call made by add() is taken here, so that it is not mixed with those of the first
        // frame.
        for (auto& call : rec.take()) calls.push_back("0:" + call);
        GesturePtr facing = right.gesture("facing_camera");
        for (size_t i = 0; i < c.levels.size(); ++i) {
            right.show(hand(height_of_level[c.levels[i]]));
            // The facing gesture begins once and stays held; later frames change only the palm
            // height.
            stage.frame(i == 0 ? Gestures{facing} : Gestures{});
            for (auto& call : rec.take()) calls.push_back(std::to_string(i + 1) + ":" + call);
        }
        EXPECT_EQ(calls, c.calls) << c.what;
        stage.remove();
        // Removal calls level_change without an argument, so a bound function has to cope with
        // none being given.
        EXPECT_EQ(rec.take(), Calls{"level_change()"});
    }
}

TEST_F(PointerEvents, PalmHeightLevelBoundsAndTheirCheck) {
    test::set_setting("events/palm_height_change/frames_for_switch", 1);
    test::set_setting("events/palm_height_change/levels", Value::list({0.125, 0.25, 0.5}));
    struct Case {
        double palm_height;
        const char* level;
    };
    // The level is the index of the highest bound not above the palm height, and a height equal to
    // a bound belongs to that bound's level: 0.25 gives 1 and 0.5 gives 2. Below the lowest bound,
    // 0.0625 still gives 0.
    const Case cases[] = {{0.25, "1"}, {0.75, "2"}, {0.0625, "0"}, {0.125, "0"}, {0.5, "2"}};
    for (const auto& c : cases) {
        // Starting from level 7, which no palm height here can give, makes every case a change,
        // even those landing in level 0.
        auto event = std::make_shared<PalmHeightChangeEvent>(7);
        rec.bind(*event, {"level_change"});
        event->set_bodypart_names({{"Right", "hand"}});
        Stage stage(event, {&right});
        stage.add();
        // Drops the report of level 7 made by add(), so the check sees only the frame's own call.
        rec.take();
        right.show(hand(c.palm_height));
        stage.frame({right.gesture("facing_camera")});
        EXPECT_EQ(rec.take(), Calls{std::string("level_change(") + c.level + ")"}) << c.palm_height;
    }
    // More palm levels than area-of-interest sizes cannot be shown.
    test::set_setting("events/palm_height_change/levels", Value::list({0.0, 0.1, 0.2, 0.3, 0.4}));
    EXPECT_THROW(PalmHeightChangeEvent(), RuntimeError);
}

TEST_F(PointerEvents, PenPressureFollowsThePalmHeight) {
    struct Case {
        double depth_range;
        double palm_height;
        long pressure;
    };
    // min depth 0.25, max depth 0.75
    const Case cases[] = {
        {0.5, 0.2, 0},     {0.5, 0.25, 0},    {0.5, 0.3, 102},  {0.5, 0.5, 512},
        {0.5, 0.7, 921},   {0.5, 0.75, 1024}, {0.5, 0.9, 1024}, {0.25, 0.5, 1024},
        {0.25, 0.7, 1024},  // a narrow range is held at the pen's maximum
        {1e-300, 0.5, 1024},  // even one too narrow for the pressure to fit a whole number
    };
    for (const auto& c : cases) {
        test::set_setting("handlers/pen/depth_range", c.depth_range);
        // Between the depths the pressure is (palm height - 0.25) / range * 1024, cut to a whole
        // number: 0.3 gives 102.4 and so 102, 0.7 gives 921.6 and so 921. With a range of 0.25 a
        // height of 0.7 would reach about 1843 and is capped at 1024.
        EXPECT_EQ(PenDragEvent("fist")._calculate_pressure(c.palm_height), c.pressure)
            << c.depth_range << " " << c.palm_height;
    }
    test::set_setting("handlers/pen/min_depth", 0.75);
    test::set_setting("handlers/pen/max_depth", 0.25);
    // Bounds the wrong way round: the lower one is tested first.
    EXPECT_EQ(PenDragEvent("fist")._calculate_pressure(0.5), 0);
    // A height of 0.875 lies above both swapped bounds, so it passes the lower test and gets full
    // pressure.
    EXPECT_EQ(PenDragEvent("fist")._calculate_pressure(0.875), 1024);
    // The range is a divisor, so zero and negative values are refused when the event is built,
    // before any pressure is computed.
    for (double range : {0.0, -0.5}) {
        test::set_setting("handlers/pen/depth_range", range);
        EXPECT_THROW(PenDragEvent("fist"), RuntimeError) << range;
    }
}

TEST_F(PointerEvents, PenStrokeFromPressToRelease) {
    struct Case {
        bool pressure_enabled;
        std::vector<std::string> bound;
        Calls calls;
    };
    // Pressure goes out before press, so the pen touches down with the pressure of its own first
    // frame. Switched off, update_pressure is never called even when bound. The last case leaves
    // press and update_pressure unbound and the rest still runs.
    const Case cases[] = {
        {true,
         {"press", "update", "update_pressure", "release"},
         {"1:update_pressure(512)", "1:press()", "1:update()", "2:update_pressure(512)", "2:update()",
          "3:release()"}},
        {false, {"press", "update", "update_pressure", "release"}, {"1:press()", "1:update()", "2:update()", "3:release()"}},
        {true, {"update", "release"}, {"1:update()", "2:update()", "3:release()"}},
    };
    // A palm height of 0.5 lies halfway between the depths, which gives the 512 expected below.
    right.show(hand(0.5));
    for (const auto& c : cases) {
        test::set_setting("handlers/pen/pressure_enabled", c.pressure_enabled);
        auto event = std::make_shared<PenDragEvent>("index_pinch");
        rec.bind(*event, c.bound);
        event->set_bodypart_names({{"Right", "hand"}});
        Stage stage(event, {&right});
        stage.add();
        GesturePtr g = right.gesture("index_pinch");
        // The fourth frame comes after the stroke has ended and shows that nothing more is sent.
        EXPECT_EQ(run(stage, 4, [&](int f, Gestures& begin, Gestures& end) {
                      if (f == 1) begin = {g};
                      if (f == 3) end = {g};
                  }),
                  c.calls);
        EXPECT_FALSE(stage.active());
    }
    auto held = std::make_shared<PenDragEvent>("index_pinch");
    rec.bind(*held, {"release"});
    held->set_bodypart_names({{"Right", "hand"}});
    held->force_deactivate();  // no pen held
    Stage stage(held, {&right});
    GesturePtr before = right.gesture("index_pinch");
    stage.add({before});  // built while the gesture is held: no stroke until it begins anew
    stage.frame();
    stage.frame({}, {before});
    EXPECT_EQ(rec.take(), Calls{});
    // A fresh pinch starts a stroke, and the removal in the middle of it must lift the pen.
    stage.frame({right.gesture("index_pinch")});
    stage.remove();
    EXPECT_EQ(rec.take(), Calls{"release()"});
}

}  // namespace
}  // namespace zv
