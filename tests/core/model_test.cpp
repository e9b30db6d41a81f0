#include "tests/support/error_parts.h"
#include "scripts/core/model.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "tests/core/fakes.h"

namespace zv {
namespace {

using test::Feed;
using test::Log;
using test::RecordingEvent;

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        hand_kind->gesture_class = test::logging_gesture_class(&log);
        head_kind->gesture_class = test::logging_gesture_class(&log);
    }
    std::shared_ptr<RecordingEvent> event(const std::string& label, NameSet gestures) {
        return std::make_shared<RecordingEvent>(label, std::move(gestures), &log);
    }
    void load_hand(const std::string& gesture = "pinch", PrimitiveSet prims = {{"a", true}}) {
        if (model.get_module_names().empty()) model.add_module("hand", std::make_shared<Module>(*hand_kind));
        model.add_gesture("hand", gesture, prims);
    }
    RawData run(std::map<std::string, bool> left) {
        hand_feed.parts = {{"Left", std::move(left)}};
        log.clear();
        return model.process_frame(image);
    }
    Log log;
    Feed hand_feed, head_feed;
    std::unique_ptr<ModuleKind> hand_kind = test::make_kind("FakeHand", {"Left"}, &hand_feed);
    std::unique_ptr<ModuleKind> head_kind = test::make_kind("FakeHead", {"head"}, &head_feed);
    cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC3);
    Model model;
};

using test::parts_of;

TEST_F(ModelTest, FrameOrderAnnouncesThenUpdatesGesturesThenEvents) {
    load_hand();
    auto e = event("E", {"pinch"});
    model.switch_events({}, {{"E", e}});

    RawData raw = run({{"a", true}});
    EXPECT_EQ(log, (Log{"activated E pinch", "gesture pinch holds", "update E"}));
    EXPECT_EQ(e->seen_at_activation.front(), (std::pair<int64_t, size_t>{0, 0}));
    EXPECT_EQ(raw.get_bodyparts(), NameSet{"Left"});
    EXPECT_EQ(hand_feed.thread, std::this_thread::get_id());  // one module: the calling thread
    EXPECT_EQ(hand_feed.image, image.data);                   // and the caller's image

    run({{"a", true}});
    EXPECT_EQ(log, (Log{"gesture pinch holds", "update E"}));
    // The gesture ends: the event hears of it before the event pass, and drops out.
    run({{"a", false}});
    EXPECT_EQ(log, (Log{"gesture pinch ends", "deactivated E pinch"}));
    EXPECT_TRUE(model.active_events().empty());
    EXPECT_TRUE(model.active_gestures().empty());
}

// An event added by a mode switch hears of the gestures already active as held ones, so that a
// pinch held across the switch need not press in the new mode; a gesture that begins later is
// announced as usual.
TEST_F(ModelTest, EventsAddedLaterHearOfActiveGesturesAsHeld) {
    struct HeldLogging : RecordingEvent {
        using RecordingEvent::RecordingEvent;
        void notify_gesture_held(const GesturePtr& gesture) override {
            log->push_back("held " + label + " " + gesture->get_name());
        }
    };
    load_hand();
    load_hand("fist", {{"b", true}});
    model.switch_events({}, {{"E", event("E", {"pinch"})}});
    run({{"a", true}});
    log.clear();
    model.switch_events({}, {{"F", std::make_shared<HeldLogging>("F", NameSet{"pinch", "fist"}, &log)}});
    EXPECT_EQ(log, (Log{"set_up F", "held F pinch"}));
    run({{"a", true}, {"b", true}});
    EXPECT_EQ(log[0], "activated F fist");
}

TEST_F(ModelTest, ActiveEventsUpdateInTheirOrderNotInTheOrderTheyWoke) {
    load_hand();
    load_hand("fist", {{"b", true}});
    auto first = event("First", {"pinch"});
    auto second = event("Second", {"fist"});
    model.switch_events({}, {{"First", first}, {"Second", second}});
    auto updates = [&] {
        Log out;
        for (const auto& line : log)
            if (line.rfind("update ", 0) == 0) out.push_back(line);
        return out;
    };
    run({{"b", true}});
    run({{"a", true}, {"b", true}});  // First wakes after Second, and still acts first
    EXPECT_EQ(updates(), (Log{"update First", "update Second"}));

    model.order_events({"Second", "Nobody"});  // the unnamed keep their order behind
    EXPECT_EQ(model.events().front().first, "Second");
    run({{"a", true}, {"b", true}});
    EXPECT_EQ(updates(), (Log{"update Second", "update First"}));
}

TEST_F(ModelTest, GestureEndingInItsFirstFrame) {
    // A gesture kind that ends at its first update: announced and ended in the same frame.
    hand_kind->gesture_class = [this](const std::string& n, PositionChecker c, PositionTrackerPtr t) -> GesturePtr {
        struct Brief : Gesture {
            using Gesture::Gesture;
            bool update() override {
                Gesture::update();
                return false;
            }
        };
        log.push_back("created " + n);
        return std::make_shared<Brief>(n, std::move(c), std::move(t));
    };
    load_hand();
    auto e = event("E", {"pinch"});
    model.switch_events({}, {{"E", e}});
    run({{"a", true}});
    EXPECT_EQ(log, (Log{"created pinch", "activated E pinch", "deactivated E pinch"}));
    EXPECT_EQ(e->updates, 0);
}

TEST_F(ModelTest, EventDroppingItselfWaitsForTheNextNotification) {
    load_hand();
    load_hand("fist", {{"b", true}});
    auto e = event("E", {"pinch", "fist"});
    e->drop_after_update = true;
    model.switch_events({}, {{"E", e}});
    run({{"a", true}});
    EXPECT_EQ(e->updates, 1);
    EXPECT_TRUE(model.active_events().empty());
    run({{"a", true}});
    EXPECT_EQ(e->updates, 1);
    run({{"a", true}, {"b", true}});  // a new gesture makes it active again
    EXPECT_EQ(e->updates, 2);
}

TEST_F(ModelTest, SameNamedInstancesAndUnheardGestures) {
    auto two_hands = test::make_kind("Hands", {"Left", "Right"}, &hand_feed);
    two_hands->gesture_class = test::logging_gesture_class(&log);
    model.add_module("hand", std::make_shared<Module>(*two_hands));
    model.add_gesture("hand", "pinch", {{"a", true}});
    model.add_gesture("hand", "wave", {{"b", true}});
    auto e = event("E", {"pinch"});
    model.switch_events({}, {{"E", e}});
    hand_feed.parts = {{"Left", {{"a", true}, {"b", true}}}, {"Right", {{"a", true}}}};
    model.process_frame(image);
    EXPECT_EQ(model.active_gestures().size(), 3u);  // two pinches and a wave nobody hears
    EXPECT_EQ(e->held.size(), 2u);
    hand_feed.parts = {{"Left", {{"a", true}}}, {"Right", {{"a", true}}}};
    model.process_frame(image);
    EXPECT_EQ(model.active_gestures().size(), 2u);
}

TEST_F(ModelTest, TwoModulesWorkOnPrivateCopies) {
    model.add_module("hand", std::make_shared<Module>(*hand_kind));
    model.add_module("head", std::make_shared<Module>(*head_kind));
    model.add_gesture("hand", "pinch", {{"a", true}});
    model.add_gesture("head", "smile", {{"s", true}});
    auto e = event("E", {"pinch", "smile"});
    model.switch_events({}, {{"E", e}});
    head_feed.parts = {{"head", {{"s", true}}}};
    RawData raw = run({{"a", true}});

    EXPECT_EQ(raw.get_bodyparts(), (NameSet{"Left", "head"}));
    EXPECT_EQ(e->held.size(), 2u);
    EXPECT_NE(hand_feed.image, image.data);
    EXPECT_NE(head_feed.image, image.data);
    EXPECT_NE(hand_feed.image, head_feed.image);

    // A failing worker is reported and the frame goes on without its gestures.
    head_feed.fail = true;
    model.switch_events({"E"}, {{"E", e = event("E", {"pinch", "smile"})}});
    testing::internal::CaptureStderr();
    raw = run({{"a", false}});
    raw = run({{"a", true}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("detector failed"), std::string::npos) << err;
    EXPECT_NE(err.find("head"), std::string::npos) << err;
    EXPECT_EQ(raw.get_bodyparts(), NameSet{"Left"});
    EXPECT_EQ(e->held.size(), 2u);  // the new pinch, and the smile still active from before

}

// A module that fails, alone on the frame thread or beside another on a worker, is reported and
// the frame goes on. A failure or two keep what it holds; one that keeps failing lets its
// gestures end (so their events let go) and says so once, and says when it runs again.
TEST_F(ModelTest, FailingModuleIsReportedAndLetsGoOnceItKeepsFailing) {
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "beside another");
        Model model;
        Feed hand, head;
        auto hand_kind = test::make_kind("FakeHand", {"Left"}, &hand);
        auto head_kind = test::make_kind("FakeHead", {"head"}, &head);
        model.add_module("hand", std::make_shared<Module>(*hand_kind));
        model.add_gesture("hand", "pinch", {{"a", true}});
        if (!alone) {
            model.add_module("head", std::make_shared<Module>(*head_kind));
            model.add_gesture("head", "smile", {{"s", true}});
        }
        auto e = event("E", {"pinch", "smile"});
        model.switch_events({}, {{"E", e}});
        hand.parts = {{"Left", {{"a", true}}}};
        model.process_frame(image);
        ASSERT_EQ(e->held.size(), 1u);

        hand.fail = true;
        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 2; ++frame) EXPECT_NO_THROW(model.process_frame(image));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "The hand module failed in a frame: RuntimeError: detector failed\n");
        EXPECT_EQ(e->held.size(), 1u) << "a glitch keeps the pinch";

        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 30; ++frame) model.process_frame(image);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "The hand module keeps failing: the gestures it held are let go\n");
        EXPECT_TRUE(e->held.empty());
        EXPECT_TRUE(model.active_gestures().empty());

        hand.fail = false;
        testing::internal::CaptureStderr();
        model.process_frame(image);
        model.process_frame(image);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "The hand module runs again\n");
        EXPECT_EQ(e->held.size(), 1u) << "the pinch still shown begins anew";
    }
}

TEST_F(ModelTest, ModulesReportingTheSameBodyPartFailTheFrame) {
    Feed twin_feed;
    twin_feed.parts = {{"Left", {{"a", true}}}};
    auto twin = test::make_kind("Twin", {"Left"}, &twin_feed);
    model.add_module("hand", std::make_shared<Module>(*hand_kind));
    model.add_module("twin", std::make_shared<Module>(*twin));
    model.add_gesture("hand", "pinch", {{"a", true}});
    model.add_gesture("twin", "grab", {{"a", true}});
    auto e = event("E", {"pinch", "grab"});
    model.switch_events({}, {{"E", e}});
    hand_feed.parts = {{"Left", {{"a", true}}}};
    EXPECT_EQ(parts_of([&] { model.process_frame(image); }),
              std::vector<std::string>{"Attempt to combine two RawData instances that contain the same body parts"});
    EXPECT_TRUE(model.active_gestures().empty());
    EXPECT_TRUE(e->held.empty());
}

TEST_F(ModelTest, RemovedDefinitionsLetActiveInstancesRunOut) {
    load_hand();
    load_hand("fist", {{"a", true}, {"b", true}});
    auto e = event("E", {"pinch", "fist"});
    model.switch_events({}, {{"E", e}});
    run({{"a", true}});
    model.remove_gesture("pinch");  // fist keeps the module: the instance still holds
    EXPECT_EQ(run({{"a", true}}).get_bodyparts(), NameSet{"Left"});
    EXPECT_EQ(log, (Log{"gesture pinch holds", "update E"}));

    // The last definition goes: the module is dropped and its trackers reset, so the instance
    // ends on its next update. Its listener entry went with the definition: nobody hears it.
    model.remove_gesture("fist");
    EXPECT_TRUE(model.get_module_names().empty());
    EXPECT_TRUE(run({{"a", true}}).get_bodyparts().empty());
    EXPECT_EQ(log, (Log{"gesture pinch ends", "update E"}));
    EXPECT_TRUE(model.active_gestures().empty());
}

TEST_F(ModelTest, SwitchEventsOrderAndCleanUp) {
    load_hand();
    load_hand("fist", {{"b", true}});
    load_hand("wave", {{"c", true}});
    auto a = event("A", {"pinch", "fist"});
    auto b = event("B", {"pinch"});
    model.switch_events({}, {{"A", a}, {"B", b}});
    run({{"a", true}, {"c", true}});

    // C arrives while pinch (its own) and wave (not its own) are active.
    auto c = event("C", {"pinch"});
    auto a2 = event("A", {"wave"});
    log.clear();
    model.switch_events({"A", "B"}, {{"C", c}, {"A", a2}});
    EXPECT_EQ(log[0].substr(0, 17), "force_deactivate ");
    EXPECT_EQ(log[1].substr(0, 17), "force_deactivate ");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
              (Log{"set_up C", "activated C pinch", "activated C wave", "set_up A", "activated A pinch",
                   "activated A wave"}));
    EXPECT_EQ(c->held.size(), 1u);
    EXPECT_TRUE(model.active_events().contains(c));
    EXPECT_TRUE(model.active_events().contains(a2));
    EXPECT_FALSE(model.active_events().contains(a));
    // fist lost its last listener: removed. pinch is kept by C. The module keeps running.
    EXPECT_EQ(parts_of([&] { model.remove_gesture("fist"); }),
              std::vector<std::string>{"Attempt to remove a gesture that has not been added to the Module: fist"});
    EXPECT_EQ(model.get_module_names(), std::vector<std::string>{"hand"});

    // A removed active event hears nothing more.
    log.clear();
    model.switch_events({"C"}, {});
    run({{"a", false}, {"c", true}});
    for (const auto& line : log) EXPECT_EQ(line.find(" C "), std::string::npos) << line;

    // Closing removes everything; the module goes with its last primitive.
    model.switch_events({"A"}, {});
    EXPECT_TRUE(model.get_module_names().empty());
    EXPECT_TRUE(model.events().empty());
}

TEST_F(ModelTest, LeavingEventsThatRaiseStopNeitherTheOthersNorTheSwitch) {
    load_hand();
    load_hand("fist", {{"b", true}});
    auto a = event("A", {"pinch"});
    auto b = event("B", {"pinch", "fist"});
    auto c = event("C", {"fist"});
    b->fail_release = true;
    model.switch_events({}, {{"A", a}, {"B", b}, {"C", c}});
    run({{"a", true}, {"b", true}});
    ASSERT_EQ(model.active_events().size(), 3u);

    // B raises: A and C still let go, all three leave wholly, D arrives, and the clean-up runs
    // (fist lost its last listener). Then B's error comes.
    auto d = event("D", {"pinch"});
    d->fail_release = true;
    log.clear();
    EXPECT_EQ(parts_of([&] { model.switch_events({"A", "B", "C"}, {{"D", d}}); }),
              std::vector<std::string>{"B cannot let go"});
    log.resize(4);  // D is then told of the active gestures
    EXPECT_EQ(log, (Log{"force_deactivate A", "force_deactivate B", "force_deactivate C", "set_up D"}));
    ASSERT_EQ(model.events().size(), 1u);
    EXPECT_EQ(model.events()[0].first, "D");
    EXPECT_TRUE(model.active_events().items() == std::vector<GestureEventPtr>{d});
    EXPECT_THROW(model.remove_gesture("fist"), RuntimeError);
    run({});
    for (const auto& line : log)
        for (const char* gone : {" A", " B", " C"})
            EXPECT_EQ((line + " ").find(std::string(gone) + " "), std::string::npos) << line;

    // Two that raise (D now, and a new E): both let go, the first error is the one raised, and
    // the model is left empty with its module dropped.
    auto e = event("E", {"pinch"});
    e->fail_release = true;
    model.switch_events({}, {{"E", e}});
    log.clear();
    EXPECT_EQ(parts_of([&] { model.switch_events({"D", "E"}, {}); }), std::vector<std::string>{"D cannot let go"});
    EXPECT_EQ(log, (Log{"force_deactivate D", "force_deactivate E"}));
    EXPECT_TRUE(model.events().empty());
    EXPECT_TRUE(model.active_events().empty());
    EXPECT_TRUE(model.get_module_names().empty());
}

TEST_F(ModelTest, RegistryRefusals) {
    auto e = event("E", {"pinch"});
    model.switch_events({}, {{"E", e}});
    log.clear();
    auto again = event("again", {});
    EXPECT_EQ(parts_of([&] { model.switch_events({}, {{"E", again}}); }),
              std::vector<std::string>{"attempt to add an event to the module that has already been added: E"});
    EXPECT_EQ(log, Log{"set_up again"});
    EXPECT_EQ(parts_of([&] { model.switch_events({"X"}, {}); }),
              std::vector<std::string>{"attempt to remove an event to the module that has not been added: X"});
    EXPECT_EQ(parts_of([&] { model.add_gesture("hand", "pinch", {}); }),
              (std::vector<std::string>{"hand", " module not found. Attempt to add a gesture ", "pinch",
                                        " to invalid module"}));
    EXPECT_EQ(parts_of([&] { model.remove_gesture("pinch"); }),
              std::vector<std::string>{"Attempt to remove a gesture that has not been added to the Module: pinch"});
    // An event listening to a gesture no module defines: its clean-up fails on the name.
    EXPECT_EQ(parts_of([&] { model.switch_events({"E"}, {}); }),
              std::vector<std::string>{"Attempt to remove a gesture that has not been added to the Module: pinch"});
}

TEST_F(ModelTest, FirstDefinitionWinsAndIdleModulesStay) {
    load_hand("pinch", {{"a", true}});
    model.add_module("head", std::make_shared<Module>(*head_kind));
    model.add_gesture("head", "pinch", {{"s", true}});
    model.add_gesture("hand", "pinch", {{"b", true}});
    auto e = event("E", {"pinch"});
    model.switch_events({}, {{"E", e}});
    head_feed.parts = {{"head", {{"s", true}}}};
    run({{"a", true}});
    ASSERT_EQ(e->held.size(), 1u);
    EXPECT_EQ(e->held.items()[0]->get_bodypart_name(), "Left");
    EXPECT_EQ(head_feed.runs, 0);  // a module without gestures never detects
    model.switch_events({"E"}, {});
    EXPECT_EQ(model.get_module_names(), std::vector<std::string>{"head"});
}

}  // namespace
}  // namespace zv
