// Face-expression clicks, the nose pointers and the nose scroll and zoom.
#include <gtest/gtest.h>

#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/gesture_events.h"
#include "scripts/gesture_events/mouth_trigger_event.h"
#include "scripts/gesture_events/nose_direction_tracking_event.h"
#include "scripts/gesture_events/nose_direction_tracking_event_nose_box.h"
#include "scripts/gesture_events/nose_scroll_event.h"
#include "scripts/gesture_events/nose_tracking_event.h"
#include "scripts/gesture_events/nose_zoom_event.h"
#include "scripts/tools/config.h"
#include "tests/gesture_events/event_stage.h"
#include "tests/support/error_parts.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::Landmarks;
using test::parts_of;
using test::Recorder;
using test::Stage;
using Calls = std::vector<std::string>;
using Gestures = std::vector<GesturePtr>;

Landmarks nose(double x, double y) { return {{"nose_point", {x, y}}}; }

// Every call with its arguments as numbers (points as two numbers), for comparing within a
// tolerance.
struct NumberCall {
    std::string name;
    std::vector<double> args;
};

class NumberRecorder {
public:
    void bind(SimpleGestureEvent& event, const std::vector<std::string>& names) {
        TriggerFunctions funcs;
        for (const auto& n : names)
            funcs.emplace_back(n, [this, n](const TriggerArgs& args) {
                NumberCall call{n, {}};
                for (const auto& a : args) {
                    if (a.kind() == arg::Point) {
                        call.args.push_back(a.as_point().x);
                        call.args.push_back(a.as_point().y);
                    } else {
                        call.args.push_back(a.as_number());
                    }
                }
                calls.push_back(call);
            });
        event.set_trigger_functions(funcs);
    }
    std::vector<NumberCall> take() { return std::exchange(calls, {}); }
    std::vector<NumberCall> calls;
};

// Calls equal by name and within 1e-9 by value.
::testing::AssertionResult same_calls(const std::vector<NumberCall>& got, const std::vector<NumberCall>& want) {
    auto text = [](const std::vector<NumberCall>& calls) {
        std::string out;
        for (const auto& c : calls) {
            out += c.name + "(";
            for (size_t i = 0; i < c.args.size(); ++i) out += (i ? ", " : "") + std::to_string(c.args[i]);
            out += ") ";
        }
        return out;
    };
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i) {
        same = got[i].name == want[i].name && got[i].args.size() == want[i].args.size();
        for (size_t j = 0; same && j < got[i].args.size(); ++j) same = std::abs(got[i].args[j] - want[i].args[j]) < 1e-9;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << text(got) << "want " << text(want);
}

class HeadEvents : public ::testing::Test {
protected:
    void SetUp() override {
        test::load_test_config();
        head.show(nose(0.5, 0.5));
    }
    FakeBodyPart head{"head"};
    Recorder rec;
    NumberRecorder num;
};

// --- Face expressions -----------------------------------------------------------------------

// Drives an expression event through a pattern of frames ('+' the expression's gesture is
// present, '-' it is not) and returns "frame:call" texts.
Calls run_expression(SimpleGestureEventPtr event, FakeBodyPart& head, Recorder& rec, const std::string& gesture,
                     const std::string& pattern) {
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&head});
    stage.add();
    Calls out;
    GesturePtr live;
    for (size_t f = 0; f < pattern.size(); ++f) {
        Gestures begin, end;
        if (pattern[f] == '+' && !live) begin.push_back(live = head.gesture(gesture));
        if (pattern[f] == '-' && live) end.push_back(std::exchange(live, nullptr));
        stage.frame(begin, end);
        for (auto& c : rec.take()) out.push_back(std::to_string(f + 1) + ":" + c);
    }
    return out;
}

TEST_F(HeadEvents, ExpressionCountsFramesToItsClickAndReleasesWhenItEnds) {
    struct Case {
        const char* what;
        double trigger_count;
        std::vector<std::string> bound;
        std::string pattern;
        Calls calls;
    };
    const std::vector<std::string> all{"click", "press", "release"};
    const Case cases[] = {
        {"held five frames", 3, all, "+++++-", {"3:click()", "6:release()"}},
        {"count 1 clicks at once", 1, all, "+-", {"1:click()", "2:release()"}},
        // Only frames in a row count: talking opens the mouth a few frames at a time.
        {"short expressions do not add up", 5, all, "++--+++-++++-", {}},
        {"the count starts again with each expression", 5, all, "+++-+++++-", {"9:click()", "10:release()"}},
        {"press without click", 3, {"press", "release"}, "+++-", {"3:press()", "4:release()"}},
        {"neither: the hold begins all the same; back at once, the same expression", 2, {"release"}, "++++-++-",
         {"5:release()"}},
        {"no second click while the expression stays, nor when it comes straight back", 1, all, "++++-+-",
         {"1:click()", "5:release()"}},
        {"a count of 3.0 is 3", 3.0, all, "+++-", {"3:click()", "4:release()"}},
    };
    for (const auto& c : cases) {
        test::set_setting("events/mouth_events/trigger_count", c.trigger_count);
        auto event = std::make_shared<SmilingEvent>();
        rec.bind(*event, c.bound);
        EXPECT_EQ(run_expression(event, head, rec, "smiling_gesture", c.pattern), c.calls) << c.what;
        EXPECT_EQ(event->get_current_count(), 0) << c.what;
    }
}

// After a click the expression must have been gone "events/mouth_events/rearm_time" (0.5 s, 15
// frames at 30 a second) before it counts again: a smile that wavers, or the syllables of talk
// spoken while smiling, do not click again and again.
TEST_F(HeadEvents, AnExpressionClicksAgainOnlyOnceItHasBeenGoneAWhile) {
    test::set_setting("events/mouth_events/trigger_count", 3);
    const struct {
        int gone;   // frames between the two expressions
        int clicks;
    } cases[] = {{1, 1}, {5, 1}, {14, 1}, {16, 2}, {30, 2}};
    for (const auto& c : cases) {
        test::SteppedClock clock;
        auto event = std::make_shared<SmilingEvent>();
        rec.bind(*event, {"click", "release"});
        const std::string pattern = "+++++" + std::string(static_cast<size_t>(c.gone), '-') + "+++++" +
                                    std::string(static_cast<size_t>(c.gone), '-') + "+++++-";
        event->set_bodypart_names({{"head", "head"}});
        Stage stage(event, {&head});
        stage.add();
        GesturePtr live;
        int clicks = 0;
        for (char f : pattern) {
            clock.frame();
            Gestures begin, end;
            if (f == '+' && !live) begin.push_back(live = head.gesture("smiling_gesture"));
            if (f == '-' && live) end.push_back(std::exchange(live, nullptr));
            stage.frame(begin, end);
            for (const auto& call : rec.take()) clicks += call == "click()";
        }
        // The first expression clicks; after a short gap the second is the same one still, and so
        // is the third, whose gap counts from the second's end.
        EXPECT_EQ(clicks, c.clicks == 1 ? 1 : 3) << c.gone << " frames gone";
    }
}

TEST_F(HeadEvents, EachExpressionTypeListensToItsOwnGesture) {
    const std::pair<SimpleGestureEventPtr, const char*> types[] = {
        {std::make_shared<SmilingEvent>(), "smiling_gesture"},
        {std::make_shared<FishFaceEvent>(), "fish_face_gesture"},
        {std::make_shared<OpenMouthEvent>(), "open_mouth_gesture"},
        {std::make_shared<RaiseEyeBrowEvent>(), "raise_eye_brow_gesture"},
    };
    for (const auto& [event, gesture] : types) {
        EXPECT_EQ(event->get_all_used_gestures(), NameSet{gesture});
        EXPECT_EQ(event->get_bodypart_types(), NameSet{"head"});
        rec.bind(*event, {"click", "release"});
        EXPECT_EQ(run_expression(event, head, rec, gesture, "+++-"), (Calls{"3:click()", "4:release()"})) << gesture;
        // Another expression's gesture is not this event's.
        const char* other = std::string(gesture) == "smiling_gesture" ? "open_mouth_gesture" : "smiling_gesture";
        EXPECT_EQ(run_expression(event, head, rec, other, "+++-"), Calls{}) << gesture;
    }
}

TEST_F(HeadEvents, RemovingAnExpressionReleasesItsHoldAndForgetsItsCount) {
    auto event = std::make_shared<OpenMouthEvent>();
    rec.bind(*event, {"press", "release"});
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&head});
    stage.add({head.gesture("open_mouth_gesture")});
    for (int f = 0; f < 3; ++f) stage.frame();
    EXPECT_EQ(rec.take(), Calls{"press()"});
    stage.remove();
    EXPECT_EQ(rec.take(), Calls{"release()"});
    EXPECT_FALSE(event->is_held());
    EXPECT_EQ(event->get_current_count(), 0);
    stage.remove();
    EXPECT_EQ(rec.take(), Calls{});

    // Two frames counted, no hold: removal calls nothing and the count starts again.
    auto counting = std::make_shared<OpenMouthEvent>();
    rec.bind(*counting, {"click", "release"});
    counting->set_bodypart_names({{"head", "head"}});
    Stage second(counting, {&head});
    second.add({head.gesture("open_mouth_gesture")});
    second.frame();
    second.frame();
    EXPECT_EQ(counting->get_current_count(), 2);
    second.remove();
    EXPECT_EQ(rec.take(), Calls{});
    EXPECT_EQ(counting->get_current_count(), 0);

    // Unbound release: the hold is cleared all the same.
    auto silent = std::make_shared<OpenMouthEvent>();
    rec.bind(*silent, {"click"});
    silent->set_bodypart_names({{"head", "head"}});
    Stage third(silent, {&head});
    third.add({head.gesture("open_mouth_gesture")});
    for (int f = 0; f < 3; ++f) third.frame();
    EXPECT_EQ(rec.take(), Calls{"click()"});
    third.remove();
    EXPECT_FALSE(silent->is_held());
}

TEST_F(HeadEvents, ExpressionRefusesACountItCouldNeverReach) {
    const EventType& type = GestureEvents::get_event("FishFaceEvent");
    for (const Value& count : {Value(0), Value(-2), Value(2.5), Value(0.5)}) {
        test::set_setting("events/mouth_events/trigger_count", count);
        EXPECT_EQ(parts_of([&] { type.build(Value::dict()); }),
                  std::vector<std::string>{"FishFaceEvent: events/mouth_events/trigger_count must be a whole number "
                                           "from 1, not " + count.repr()});
    }
    test::set_setting("events/mouth_events/trigger_count", "three");
    EXPECT_EQ(parts_of([&] { type.build(Value::dict()); }),
              (std::vector<std::string>{"events/mouth_events/trigger_count", " must be a number, not ", "'three'"}));
    test::set_setting("events/mouth_events/trigger_count", 4);
    // "key" is accepted and changes nothing; nothing else is.
    EXPECT_EQ(type.build(Value::dict({{"key", "a"}}))->type_name(), "FishFaceEvent");
    EXPECT_THROW(type.build(Value::dict({{"count", 2}})), TypeError);
}

// --- Nose pointers --------------------------------------------------------------------------

// A still face's nose point jitters by a pixel or two: the point sent trails the nose by up to
// the dead zone on each axis, so it holds still until the nose moves further.
TEST_F(HeadEvents, AbsoluteNosePointerTrailsTheNoseByTheDeadZone) {
    test::set_setting("events/nose_tracking/dead_zone", 0.01);
    auto event = std::make_shared<NoseTrackingEvent>();
    num.bind(*event, {"move", "level_change"});
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&head});
    stage.add();
    struct Step {
        double x, y;      // the nose
        double sx, sy;    // the point sent
    };
    const Step steps[] = {
        {0.5, 0.5, 0.5, 0.5},      // where the face is first seen
        {0.505, 0.49, 0.5, 0.5},   // jitter within the zone
        {0.495, 0.51, 0.5, 0.5},
        {0.53, 0.5, 0.52, 0.5},    // a move drags the point along, a zone behind
        {0.55, 0.47, 0.54, 0.48},
        {0.545, 0.475, 0.54, 0.48},  // a little back: still
        {0.52, 0.48, 0.53, 0.48},    // further back: dragged the other way
    };
    GesturePtr face = head.gesture("nose_position_gesture");
    for (size_t i = 0; i < std::size(steps); ++i) {
        head.show(nose(steps[i].x, steps[i].y));
        stage.frame(i == 0 ? Gestures{face} : Gestures{});
        EXPECT_TRUE(same_calls(num.take(), {{"move", {steps[i].sx, steps[i].sy}}})) << "step " << i;
    }
    // A face lost and found again starts where it is found.
    stage.frame({}, {face});
    head.show(nose(0.2, 0.8));
    face = head.gesture("nose_position_gesture");
    stage.frame({face});
    EXPECT_TRUE(same_calls(num.take(), {{"move", {0.2, 0.8}}}));

    test::set_setting("events/nose_tracking/dead_zone", -0.01);
    EXPECT_EQ(parts_of([] { NoseTrackingEvent(); }),
              (std::vector<std::string>{"events/nose_tracking/dead_zone", " must be 0 or more, not ", "-0.01"}));
}

TEST_F(HeadEvents, AbsoluteNosePointerSendsTheNosePointEveryFrame) {
    auto event = std::make_shared<NoseTrackingEvent>();
    rec.bind(*event, {"move", "level_change"});
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&head});
    stage.add();
    head.show(nose(0.25, 0.75));
    GesturePtr face = head.gesture("nose_position_gesture");
    stage.frame({face});
    stage.frame();
    EXPECT_EQ(rec.take(), (Calls{"move(0.25, 0.75)", "move(0.25, 0.75)"}));
    head.show(nose(0.5, 0.125));
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{"move(0.5, 0.125)"});
    stage.frame({}, {face});  // face lost: nothing
    stage.frame();
    EXPECT_EQ(rec.take(), Calls{});
    EXPECT_FALSE(stage.active());
    stage.remove();  // removed with no face in sight
    EXPECT_EQ(rec.take(), Calls{"level_change()"});
}

TEST_F(HeadEvents, NoseJoystickStepsByTheDistanceBeyondTheMiddleBox) {
    // Scaling 100, half side 0.1.
    struct Case {
        const char* what;
        std::vector<std::string> held;
        double x, y;
        double dx, dy;
    };
    const Case cases[] = {
        {"left of the user", {"nose_left_gesture"}, 0.75, 0.5, 15, 0},
        {"diagonal", {"nose_left_gesture", "nose_up_gesture"}, 0.7, 0.35, 10, -5},
        {"down", {"nose_down_gesture"}, 0.5, 0.9, 0, 30},
        {"right", {"nose_right_gesture"}, 0.2, 0.5, -20, 0},
        {"both sides of one axis cancel", {"nose_left_gesture", "nose_right_gesture"}, 0.9, 0.5, 0, 0},
        // Raised against a box centred at x 0.6: inside the middle box, so no step at all
        // rather than one towards the other side.
        {"gesture from another box", {"nose_right_gesture"}, 0.45, 0.5, 0, 0},
    };
    for (const auto& c : cases) {
        auto event = std::make_shared<NoseDirectionTrackingEvent>();
        num.bind(*event, {"move"});
        event->set_bodypart_names({{"head", "head"}});
        Stage stage(event, {&head});
        stage.add();
        head.show(nose(c.x, c.y));
        Gestures held;
        for (const auto& name : c.held) held.push_back(head.gesture(name));
        stage.frame(held);
        stage.frame();
        EXPECT_TRUE(same_calls(num.take(), {{"move", {c.dx, c.dy}}, {"move", {c.dx, c.dy}}})) << c.what;
        stage.frame({}, held);  // back in the box: no closing step
        EXPECT_TRUE(num.take().empty()) << c.what;
        EXPECT_FALSE(stage.active());
    }
}

TEST_F(HeadEvents, NoseBoxJoystickMeasuresFromTheCentreInForce) {
    auto event = std::make_shared<NoseDirectionTrackingEventNoseBox>();
    num.bind(*event, {"move", "nose_box", "remove_nose_box"});
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&head});
    stage.add();

    GesturePtr face = head.gesture("nose_position_gesture");
    head.show(nose(0.45, 0.55));  // inside the box: (0, 0) all the same
    stage.frame({face});
    EXPECT_TRUE(same_calls(num.take(), {{"move", {0, 0}}, {"nose_box", {0.45, 0.55}}}));

    GesturePtr right = head.gesture("nose_right_gesture");
    head.show(nose(0.35, 0.5));
    stage.frame({right});
    EXPECT_TRUE(same_calls(num.take(), {{"move", {-5, 0}}, {"nose_box", {0.35, 0.5}}}));

    // The centre moves and is taken up: the next update measures from it, without a rebuild.
    test::set_setting("events/nose_tracking/nose_box_centre_X", 0.6);
    test::set_setting("events/nose_tracking/nose_box_centre_Y", 0.4);
    test::take_up(*event);
    stage.frame();
    EXPECT_TRUE(same_calls(num.take(), {{"move", {-15, 0}}, {"nose_box", {0.35, 0.5}}}));
    EXPECT_DOUBLE_EQ(event->nose_box_centre_X, 0.6);

    // Settings not taken up change nothing.
    test::set_setting("events/nose_tracking/scaling_factor", 1);
    test::set_setting("events/nose_tracking/nose_box_percentage_size", 0.0);
    GesturePtr up = head.gesture("nose_up_gesture");
    head.show(nose(0.35, 0.2));
    stage.frame({up});
    EXPECT_TRUE(same_calls(num.take(), {{"move", {-15, -10}}, {"nose_box", {0.35, 0.2}}}));

    // A direction gesture raised against the old box gives no step while the new box holds the nose.
    test::set_setting("events/nose_tracking/nose_box_centre_X", 0.35);
    test::set_setting("events/nose_tracking/nose_box_centre_Y", 0.2);
    test::take_up(*event);
    stage.frame();
    EXPECT_TRUE(same_calls(num.take(), {{"move", {0, 0}}, {"nose_box", {0.35, 0.2}}}));

    stage.frame({}, {face, right, up});  // face lost: nothing at all
    EXPECT_TRUE(num.take().empty());
    EXPECT_FALSE(stage.active());
    stage.remove();
    EXPECT_TRUE(same_calls(num.take(), {{"remove_nose_box", {}}}));
}

// A face the tracker holds over a moment's loss steers nothing: the pointer holds still until
// the face is seen again.
TEST_F(HeadEvents, NoseJoystickHoldsStillWhileTheFaceIsHeld) {
    test::SteppedClock clock;
    FakeBodyPart face("head", 0.2);
    auto event = std::make_shared<NoseDirectionTrackingEventNoseBox>();
    num.bind(*event, {"move", "nose_box", "remove_nose_box"});
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&face});
    stage.add();
    const Gestures held{face.gesture("nose_position_gesture"), face.gesture("nose_right_gesture")};
    std::vector<double> steps;
    for (int f = 1; f <= 6; ++f) {
        clock.frame();
        face.show(f == 3 || f == 4 ? Landmarks{} : nose(0.35, 0.5));
        stage.frame(f == 1 ? held : Gestures{});
        for (const auto& call : num.take())
            if (call.name == "move") steps.push_back(call.args.at(0));
    }
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_NEAR(steps[1], -5, 1e-9);
    EXPECT_EQ(steps[2], 0);
    EXPECT_EQ(steps[3], 0);
    EXPECT_NEAR(steps[4], -5, 1e-9);
}

// --- Nose scroll and zoom -------------------------------------------------------------------

TEST_F(HeadEvents, NoseScrollAndZoomSendTheDistanceFromTheMiddleOnceHeldLongEnough) {
    struct Case {
        const char* what;
        bool zoom;
        double frames_for_switch;
        double change_direction;  // scroll only
        double x, y;
        std::vector<double> sent;  // per frame; NAN: nothing
    };
    const double no = NAN;
    const Case cases[] = {
        {"scroll waits three frames", false, 3, 1, 0.5, 0.8, {no, no, 0.3, 0.3}},
        {"reversed direction", false, 1, -1, 0.5, 0.2, {0.3, 0.3}},
        {"inside the dead zone", false, 1, 1, 0.5, 0.52, {no, no}},
        {"exactly at the dead zone's edge is sent", false, 1, 0.2, 0.5, 0.75, {0.05}},
        {"no direction, no scroll", false, 1, 0, 0.5, 0.9, {no, no}},
        {"zoom never in the first frame", true, 0, 0, 0.8, 0.5, {no, 0.3}},
        {"zoom floor of 2 applies to 1", true, 1, 0, 0.3, 0.5, {no, -0.2}},
        {"zoom waits five frames", true, 5, 0, 0.2, 0.5, {no, no, no, no, -0.3}},
    };
    for (const auto& c : cases) {
        if (c.zoom) {
            test::set_setting("events/zoom/frames_for_switch", c.frames_for_switch);
        } else {
            test::set_setting("events/nose_scroll/frames_for_switch", c.frames_for_switch);
            test::set_setting("events/nose_scroll/change_direction", c.change_direction);
        }
        SimpleGestureEventPtr event = c.zoom ? SimpleGestureEventPtr(std::make_shared<NoseZoomEvent>())
                                             : std::make_shared<NoseScrollEvent>();
        const char* trigger = c.zoom ? "zoom" : "scroll";
        num.bind(*event, {trigger});
        event->set_bodypart_names({{"head", "head"}});
        Stage stage(event, {&head});
        stage.add();
        head.show(nose(c.x, c.y));
        GesturePtr g = head.gesture(c.zoom ? "nose_zoom_out_gesture" : "nose_scroll_down_gesture");
        for (size_t f = 0; f < c.sent.size(); ++f) {
            stage.frame(f == 0 ? Gestures{g} : Gestures{});
            std::vector<NumberCall> want;
            if (!std::isnan(c.sent[f])) want.push_back({trigger, {c.sent[f]}});
            EXPECT_TRUE(same_calls(num.take(), want)) << c.what << ", frame " << f + 1;
        }
    }
}

TEST_F(HeadEvents, NoseScrollCountsTheFramesOfThePreferredGesture) {
    // frames_for_switch 3, direction 1.
    auto event = std::make_shared<NoseScrollEvent>();
    num.bind(*event, {"scroll"});
    event->set_bodypart_names({{"head", "head"}});
    Stage stage(event, {&head});
    stage.add();
    head.show(nose(0.5, 0.9));
    GesturePtr down = head.gesture("nose_scroll_down_gesture");
    stage.frame({down});
    stage.frame();
    stage.frame();
    EXPECT_EQ(num.take().size(), 1u);
    // The up gesture joins: its own count rules, so the speeds stop until its third frame.
    GesturePtr up = head.gesture("nose_scroll_up_gesture");
    stage.frame({up});
    stage.frame();
    EXPECT_TRUE(num.take().empty());
    stage.frame();
    EXPECT_TRUE(same_calls(num.take(), {{"scroll", {0.4}}}));
    // Up lapses, down has long been held: the speeds go on at once.
    stage.frame({}, {up});
    EXPECT_TRUE(same_calls(num.take(), {{"scroll", {0.4}}}));
    // Down lapses as a new up begins: the wait starts again.
    up = head.gesture("nose_scroll_up_gesture");
    stage.frame({up}, {down});
    stage.frame();
    EXPECT_TRUE(num.take().empty());
    stage.frame({}, {up});
    EXPECT_FALSE(stage.active());
}

// --- What every type refuses when it is built ------------------------------------------------

TEST_F(HeadEvents, RegistryBuildsEveryHeadAndSpeechTypeByName) {
    const std::pair<const char*, Value> types[] = {
        {"SmilingEvent", Value::dict()},
        {"FishFaceEvent", Value::dict({{"key", Value()}})},
        {"OpenMouthEvent", Value()},
        {"RaiseEyeBrowEvent", Value::dict({{"key", Value::list({1, 2})}})},
        {"SpeechEvent", Value::dict({{"phrase", "copy"}})},
        {"MoveNoseBoxEvent", Value::dict({{"phrase", "centre"}})},
        {"NoseTrackingEvent", Value::dict()},
        {"NoseDirectionTrackingEvent", Value::dict()},
        {"NoseDirectionTrackingEventNoseBox", Value::dict()},
        {"NoseScrollEvent", Value::dict()},
        {"NoseZoomEvent", Value::dict()},
    };
    for (const auto& [name, args] : types) EXPECT_EQ(GestureEvents::get_event(name).build(args)->type_name(), name);
    // The family's base is no type of its own.
    EXPECT_THROW(GestureEvents::get_event("MouthTriggerEvent"), RuntimeError);
}

// A factor of 0 or below would give a nose pointer that never moves.
TEST_F(HeadEvents, BothNoseJoysticksRefuseAScalingFactorNotAbove0) {
    for (const char* type : {"NoseDirectionTrackingEvent", "NoseDirectionTrackingEventNoseBox"}) {
        for (const Value& factor : {Value(0), Value(-2.5)}) {
            test::set_setting("events/nose_tracking/scaling_factor", factor);
            EXPECT_EQ(parts_of([&] { GestureEvents::get_event(type).build(Value()); }),
                      (std::vector<std::string>{"events/nose_tracking/scaling_factor", " must be above 0, not ",
                                                factor.repr()}))
                << type;
        }
    }
    test::load_test_config();
}

TEST_F(HeadEvents, BuildRefusesUnknownArgsMissingSettingsAndUnboundTriggers) {
    struct Case {
        const char* type;
        std::vector<std::string> triggers;  // every trigger the event must have bound
        const char* setting;                // one setting it reads when built
    };
    const Case cases[] = {
        {"NoseTrackingEvent", {"move", "level_change"}, "events/nose_tracking/dead_zone"},
        {"NoseDirectionTrackingEvent", {"move"}, "events/nose_tracking/scaling_factor"},
        {"NoseDirectionTrackingEventNoseBox", {"move", "nose_box", "remove_nose_box"},
         "events/nose_tracking/nose_box_centre_Y"},
        {"NoseScrollEvent", {"scroll"}, "events/nose_scroll/change_direction"},
        {"NoseZoomEvent", {"zoom"}, "events/zoom/frames_for_switch"},
        {"RaiseEyeBrowEvent", {}, "events/mouth_events/trigger_count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const EventType& type = GestureEvents::get_event(c.type);
        EXPECT_THROW(type.build(Value::dict({{"speed", 2}})), TypeError);
        // Each required trigger left out in turn is named.
        for (const auto& missing : c.triggers) {
            SimpleGestureEventPtr event = type.build(Value());
            std::vector<std::string> bound;
            for (const auto& t : c.triggers)
                if (t != missing) bound.push_back(t);
            rec.bind(*event, bound);
            event->set_bodypart_names({{"head", "head"}});
            EXPECT_EQ(parts_of([&] { event->check_binding(); }),
                      std::vector<std::string>{std::string(c.type) + ": the trigger '" + missing +
                                               "' must be bound: the event calls it on every firing"});
        }
        if (!c.setting) continue;
        test::set_setting(c.setting, "fast");
        EXPECT_EQ(parts_of([&] { type.build(Value()); }),
                  (std::vector<std::string>{c.setting, " must be a number, not ", "'fast'"}));
        test::load_test_config();
        const std::string path = c.setting;
        const size_t slash = path.rfind('/');
        Config().get_data(path.substr(0, slash)).as_dict().erase(Value(path.substr(slash + 1)));
        EXPECT_EQ(parts_of([&] { type.build(Value()); }),
                  (std::vector<std::string>{"JSON path does not exist: ", c.setting}));
        test::load_test_config();
    }
}

}  // namespace
}  // namespace zv
