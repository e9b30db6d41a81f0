#include "tests/support/error_parts.h"
#include "scripts/mode_controller.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/event_mapper.h"
#include "scripts/package.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/json_editors/json_text.h"
#include "scripts/tools/view.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

using test::Feed;

const char* kGestures = R"({
    "hand": {"pinch": {"a": true}, "fist": {"b": true}, "shared": {"c": true}, "typo_gesture": {"typo": true}},
    "head": {"smile": {"s": true}, "shared": {"d": true}},
    "body": {"squat": {"q": true}}
})";

std::string click(const std::string& gesture, const std::string& trigger, const std::string& handler,
                  const std::string& function, const std::string& part = "Left") {
    return R"({"type": "ClickPressEvent", "args": {"gesture_type": ")" + gesture +
           R"("}, "bodypart_names_to_type": {")" + part + R"(": "hand"}, "triggers": {")" + trigger + R"(": [")" +
           handler + R"(", ")" + function + R"("]}})";
}

// A click that releases through the recorder once its gesture ends or it is taken out.
std::string click_release(const std::string& gesture) {
    std::string event = click(gesture, "click", "Recorder", "click");
    event.insert(event.size() - 2, R"(, "release": ["Recorder", "release"])");
    return event;
}

std::string events_json() {
    return "{\"click_a\": " + click_release("pinch") +
           ", \"hold_fist\": " + click_release("fist") +
           ", \"hold_shared\": " + click_release("shared") +
           ", \"press_b\": " + click("fist", "press", "Recorder", "press") +
           ", \"smile_click\": " + click("smile", "click", "Recorder", "click", "head") +
           ", \"to_beta\": " + click("fist", "click", "ModeChange", "beta") +
           ", \"bad_mode\": " + click("fist", "click", "ModeChange", "nope") +
           ", \"waving\": " + click("wave", "click", "Recorder", "click") +
           ", \"shared_click\": " + click("shared", "click", "Recorder", "click") +
           ", \"squat_click\": " + click("squat", "click", "Recorder", "click") +
           ", \"typo_click\": " + click("typo_gesture", "click", "Recorder", "click") +
           ", \"bad_type\": {\"type\": \"NoSuchEvent\", \"args\": {}, \"bodypart_names_to_type\": {}, \"triggers\": {}}" +
           ", \"no_roles\": {\"type\": \"ClickPressEvent\", \"args\": {\"gesture_type\": \"pinch\"}, \"triggers\": {}}" +
           ", \"no_triggers\": {\"type\": \"ClickPressEvent\", \"args\": {\"gesture_type\": \"pinch\"}, "
           "\"bodypart_names_to_type\": {\"Left\": \"hand\"}}" +
           "}";
}

const char* kModes = R"({
    "modes": {"alpha": ["click_a", "press_b"], "beta": ["press_b", "smile_click"], "gamma_idle": [],
              "Idle": ["click_a"], "12": [], "broken": ["waving"], "bad_binding": ["bad_mode"],
              "switcher": ["to_beta"], "new_module_fails": ["smile_click", "squat_click"],
              "typo_fails": ["smile_click", "typo_click"], "added_gesture_fails": ["shared_click", "squat_click"],
              "delta": ["smile_click", "press_b"], "holding": ["click_a", "hold_fist", "hold_shared"],
              "unknown_event": ["click_a", "no_such_event"], "text_events": "click_a", "no_triggers": ["no_triggers"]},
    "iteration_order": {"alpha": "beta", "beta": "gamma_idle", "gamma_idle": "alpha"},
    "current_mode": "alpha"
})";

// The handler family the fixture's events call: records every call with the function name.
struct Recorder {
    std::vector<std::string> calls;
    std::function<void()> on_call;
};

class ModeControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        data.copy_shipped("config.json");
        data.write("gestures.json", kGestures);
        data.write("events.json", events_json());
        data.write("mode_controller.json", kModes);
        register_module_kind("hand", *hand_kind);
        register_module_kind("head", *head_kind);
        // "body" stands for a module kind that is not there, whatever other tests loaded.
        body_kind = find_module_kind("body");
        unregister_module_kind("body");
        GestureEventHandlers::register_family(HandlerFamily{
            "Recorder", " from Recorder", [](GestureEventHandlers& r) {
                auto rec = r.ensure<Recorder>("recorder", [] { return std::make_shared<Recorder>(); });
                HandlerFunctionTable table;
                for (std::string name : {"click", "press", "release"})
                    table.emplace_back(name, HandlerFunc{[rec, name](const TriggerArgs&) {
                                                             rec->calls.push_back(name);
                                                             if (rec->on_call) rec->on_call();
                                                         },
                                                         Signature{}, "Recorder." + name});
                return table;
            }});
    }
    void TearDown() override {
        GestureEventHandlers::unregister_family("Recorder");
        unregister_module_kind("hand");
        unregister_module_kind("head");
        if (body_kind) register_module_kind("body", *body_kind);
    }

    // Frames with the given hand primitives.
    void frame(std::map<std::string, bool> left) {
        hand_feed.parts = {{"Left", std::move(left)}};
        model.process_frame(image);
    }
    GestureEventPtr event(const std::string& name) const {
        for (const auto& [n, e] : model.events())
            if (n == name) return e;
        return nullptr;
    }
    NameSet event_names() const {
        NameSet names;
        for (const auto& entry : model.events()) names.insert(entry.first);
        return names;
    }
    std::string saved_mode() const { return json_loads(data.read("mode_controller.json"))["current_mode"].repr(); }
    // Whether the view's mode name overlay draws exactly `name`.
    bool shows(const std::string& name) const {
        DisplayElement* element = view.element("active_mode_name");
        if (!element) return false;
        cv::Mat drawn = cv::Mat::zeros(48, 200, CV_8UC3), expected = drawn.clone();
        element->update_display(drawn);
        ActiveModeNameElement reference;
        reference.update(Value::dict({{Value("name"), Value(name)}}));
        reference.update_display(expected);
        return cv::norm(drawn, expected, cv::NORM_INF) == 0;
    }
    Recorder& recorder(ModeController& controller) {
        return *controller.get_event_handlers().get<Recorder>("recorder");
    }

    test::TempDataFolder data;
    ModuleKind* body_kind = nullptr;
    Feed hand_feed, head_feed;
    std::unique_ptr<ModuleKind> hand_kind = test::make_kind("FakeHand", {"Left"}, &hand_feed);
    std::unique_ptr<ModuleKind> head_kind = test::make_kind("FakeHead", {"head"}, &head_feed);
    cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC3);
    View view{View::Settings{48, 64, "test"}, true, true};
    Model model;
};

using test::parts_of;

TEST_F(ModeControllerTest, StartSwitchAndClose) {
    ModeController controller(model, &view);
    EXPECT_EQ(event_names(), (NameSet{"click_a", "press_b"}));
    EXPECT_EQ(model.get_module_names(), std::vector<std::string>{"hand"});
    EXPECT_TRUE(shows("alpha"));
    EXPECT_EQ(saved_mode(), "'alpha'");

    frame({{"a", true}, {"b", true}});
    EXPECT_EQ(recorder(controller).calls, (std::vector<std::string>{"click", "press"}));  // one shared object
    const GestureEventPtr kept = event("press_b");
    // What the model holds when the leaving click_a is force-deactivated (and releases).
    std::vector<std::string> modules_then;
    bool smile_added_then = true;
    recorder(controller).on_call = [&] {
        modules_then = model.get_module_names();
        smile_added_then = event("smile_click") != nullptr;
    };

    // To beta: click_a leaves (releasing its held click), press_b stays as it is, smile_click
    // arrives with the head module; pinch loses its last listener.
    controller.set_next_mode("beta");
    EXPECT_EQ(controller.get_current_mode(), "alpha");
    controller.change_mode_if_needed();
    EXPECT_EQ(controller.get_current_mode(), "beta");
    EXPECT_EQ(event_names(), (NameSet{"press_b", "smile_click"}));
    EXPECT_EQ(event("press_b"), kept);
    EXPECT_EQ(recorder(controller).calls, (std::vector<std::string>{"click", "press", "release"}));
    // New gestures and modules come before the removal, new events after it.
    EXPECT_EQ(modules_then, (std::vector<std::string>{"hand", "head"}));
    EXPECT_FALSE(smile_added_then);
    EXPECT_EQ(model.get_module_names(), (std::vector<std::string>{"hand", "head"}));
    EXPECT_THROW(model.remove_gesture("pinch"), RuntimeError);  // already removed
    EXPECT_EQ(saved_mode(), "'beta'");
    EXPECT_TRUE(shows("beta"));

    // A request for the current mode, after another one, is no switch at all.
    controller.set_next_mode("alpha");
    controller.set_next_mode("beta");
    controller.change_mode_if_needed();
    EXPECT_EQ(event("press_b"), kept);

    // A pending request at close: the events of the current mode are the ones removed.
    controller.set_next_mode("alpha");
    controller.close();
    EXPECT_TRUE(model.events().empty());
    EXPECT_TRUE(model.get_module_names().empty());
}

// Three events hold a click; the first to let go raises. Leaving at a switch or at close,
// every one still lets go and leaves the model, and then the error comes.
TEST_F(ModeControllerTest, EveryLeavingEventLetsGoWhenOneRaises) {
    for (const bool closing : {false, true}) {
        ModeController controller(model, &view);
        controller.set_next_mode("holding");
        controller.change_mode_if_needed();
        frame({{"a", true}, {"b", true}, {"c", true}});
        Recorder& rec = recorder(controller);
        ASSERT_EQ(rec.calls, (std::vector<std::string>{"click", "click", "click"}));
        int releases = 0;
        rec.on_call = [&] {
            if (rec.calls.back() == "release" && ++releases == 1) throw RuntimeError({"the key is stuck"});
        };
        if (closing) {
            EXPECT_EQ(parts_of([&] { controller.close(); }), std::vector<std::string>{"the key is stuck"});
            EXPECT_EQ(releases, 3);
            EXPECT_TRUE(model.events().empty());
            EXPECT_TRUE(model.get_module_names().empty());
            continue;
        }
        // The switch is finished before the error comes, and only the caller reports it.
        controller.set_next_mode("beta");
        testing::internal::CaptureStderr();
        EXPECT_EQ(parts_of([&] { controller.change_mode_if_needed(); }), std::vector<std::string>{"the key is stuck"});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(releases, 3);
        EXPECT_EQ(event_names(), (NameSet{"press_b", "smile_click"}));
        EXPECT_THROW(model.remove_gesture("pinch"), RuntimeError);  // its listeners went
        EXPECT_EQ(controller.get_current_mode(), "beta");
        EXPECT_EQ(saved_mode(), "'beta'");
        EXPECT_TRUE(shows("beta"));
        controller.change_mode_if_needed();  // nothing is pending
        controller.close();
        EXPECT_TRUE(model.events().empty());
    }
}

TEST_F(ModeControllerTest, EventsTakeTheOrderTheModeListsThem) {
    auto order = [&] {
        std::vector<std::string> names;
        for (const auto& entry : model.events()) names.push_back(entry.first);
        return names;
    };
    ModeController controller(model, &view);
    EXPECT_EQ(order(), (std::vector<std::string>{"click_a", "press_b"}));
    // press_b stays, and moves behind the event that delta lists first.
    controller.set_next_mode("delta");
    controller.change_mode_if_needed();
    EXPECT_EQ(order(), (std::vector<std::string>{"smile_click", "press_b"}));
    controller.set_next_mode("alpha");
    controller.change_mode_if_needed();
    EXPECT_EQ(order(), (std::vector<std::string>{"click_a", "press_b"}));
}

TEST_F(ModeControllerTest, IterationOrderAndTheIdleRule) {
    ModeController controller(model, &view);
    controller.set_next_mode();
    controller.set_next_mode();  // taken from the current mode: still one step
    controller.change_mode_if_needed();
    EXPECT_EQ(controller.get_current_mode(), "beta");

    controller.set_next_mode();
    controller.change_mode_if_needed();  // gamma_idle: shown, not saved; an empty mode
    EXPECT_EQ(controller.get_current_mode(), "gamma_idle");
    EXPECT_TRUE(shows("gamma_idle"));
    EXPECT_EQ(saved_mode(), "'beta'");
    EXPECT_TRUE(model.events().empty());
    EXPECT_TRUE(model.get_module_names().empty());

    controller.set_next_mode("Idle");  // the rule is case-sensitive
    controller.change_mode_if_needed();
    EXPECT_EQ(saved_mode(), "'Idle'");
    // A mode without a successor cannot iterate; nothing is pending afterwards.
    EXPECT_EQ(parts_of([&] { controller.set_next_mode(); }), std::vector<std::string>{"Idle"});
    controller.change_mode_if_needed();
    EXPECT_EQ(controller.get_current_mode(), "Idle");
}

TEST_F(ModeControllerTest, WriteBackKeepsOtherEditsAndStoresText) {
    ModeController controller(model, &view);
    {
        ModeEditor other;  // the facade's editor adds a mode and saves it
        other.add("modes", "delta");
        other.save();
    }
    controller.set_next_mode("12");
    controller.change_mode_if_needed();
    const Value saved = json_loads(data.read("mode_controller.json"));
    EXPECT_EQ(saved["current_mode"].repr(), "'12'");  // text, not the number 12
    EXPECT_TRUE(saved["modes"].as_dict().contains(Value("delta")));

    // The rest of the file stays as it is on disk, repeated and nested arrays included.
    const std::string rest = R"("modes": {"alpha": ["click_a", "press_b", "click_a"], "beta": ["press_b", "smile_click"]},
    "iteration_order": {"alpha": "beta"}, "groups": [["alpha", "beta"]])";
    data.write("mode_controller.json", "{" + rest + R"(, "current_mode": "12"})");
    controller.set_next_mode("beta");
    controller.change_mode_if_needed();
    EXPECT_EQ(json_dumps(json_loads(data.read("mode_controller.json"))),
              json_dumps(json_loads("{" + rest + R"(, "current_mode": "beta"})")));

    // A write that fails is reported; the switch and the published name stand.
    std::filesystem::remove(data.path() / "mode_controller.json");
    testing::internal::CaptureStdout();
    controller.set_next_mode("alpha");
    controller.change_mode_if_needed();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mode_controller.json"), std::string::npos) << out;
    EXPECT_EQ(controller.get_current_mode(), "alpha");
    EXPECT_TRUE(shows("alpha"));
}

TEST_F(ModeControllerTest, RefusedRequestsAndBrokenModesLeaveEverythingAsItWas) {
    ModeController controller(model, &view);
    const auto before = event("click_a");

    controller.set_next_mode("beta");
    EXPECT_EQ(parts_of([&] { controller.set_next_mode("omega"); }), std::vector<std::string>{"omega"});
    controller.change_mode_if_needed();  // the earlier request still holds
    EXPECT_EQ(controller.get_current_mode(), "beta");

    // A trigger naming an unknown mode fails when its event is bound; a listened gesture that
    // gestures.json lacks fails when the event is built. Either is reported, the request is
    // dropped and the model keeps the current mode.
    for (const char* mode : {"bad_binding", "broken"}) {
        controller.set_next_mode(mode);
        testing::internal::CaptureStderr();
        controller.change_mode_if_needed();
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(std::string("Could not switch to the mode ") + mode + ": "), std::string::npos) << out;
        EXPECT_EQ(controller.get_current_mode(), "beta");
        EXPECT_EQ(event_names(), (NameSet{"press_b", "smile_click"}));
        EXPECT_EQ(model.get_module_names(), (std::vector<std::string>{"hand", "head"}));
        testing::internal::CaptureStderr();
        controller.change_mode_if_needed();  // not tried again
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    controller.set_next_mode("switcher");
    controller.change_mode_if_needed();
    EXPECT_EQ(event_names(), NameSet{"to_beta"});
    // The mode-change trigger asks for its mode; the switch happens at the next frame start.
    frame({{"b", true}});
    frame({{"b", true}});
    EXPECT_EQ(controller.get_current_mode(), "switcher");
    controller.change_mode_if_needed();
    EXPECT_EQ(controller.get_current_mode(), "beta");
    controller.close();
    EXPECT_TRUE(model.events().empty());
    EXPECT_NE(before, nullptr);
}

TEST_F(ModeControllerTest, ASwitchThatFailsWhileLoadingGesturesAddsNothing) {
    hand_kind->check_gesture = [](const std::string&, const PrimitiveSet& primitives) {
        for (const auto& primitive : primitives)
            if (primitive.name() == "typo") throw KeyError({"typo"});
    };
    ModeController controller(model, &view);
    const auto click_a = event("click_a");
    // Gestures load in name order: the head's "smile" (a new module) or the hand's "shared" (a
    // module already loaded) comes in before the body's "squat" (no such kind) or the
    // misspelt primitive fails.
    for (const char* mode : {"new_module_fails", "typo_fails", "added_gesture_fails"}) {
        controller.set_next_mode(mode);
        testing::internal::CaptureStderr();
        controller.change_mode_if_needed();
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(std::string("Could not switch to the mode ") + mode + ": KeyError: "), std::string::npos)
            << out;
        EXPECT_EQ(controller.get_current_mode(), "alpha");
        EXPECT_EQ(event_names(), (NameSet{"click_a", "press_b"}));
        EXPECT_EQ(event("click_a"), click_a);
        EXPECT_EQ(model.get_module_names(), std::vector<std::string>{"hand"}) << mode;
        for (const char* gesture : {"smile", "shared"})
            EXPECT_THROW(model.remove_gesture(gesture), RuntimeError) << mode << " " << gesture;
        frame({{"a", true}});
        frame({});
        EXPECT_EQ(head_feed.runs, 0) << mode;
    }
    // The hand module lost nothing either: its gestures still fire.
    EXPECT_EQ(recorder(controller).calls, (std::vector<std::string>{"click", "release", "click", "release", "click",
                                                                     "release"}));
    controller.set_next_mode("beta");
    controller.change_mode_if_needed();
    EXPECT_EQ(event_names(), (NameSet{"press_b", "smile_click"}));
}

// A broken mode or event record is reported naming the mode or the event and its file.
TEST_F(ModeControllerTest, BrokenModesAndRecordsNameThemselvesAndTheirFile) {
    ModeController controller(model, &view);
    const std::pair<const char*, const char*> cases[] = {
        {"unknown_event", "KeyError: The mode unknown_event of mode_controller.json names the event no_such_event "
                          "that events.json does not define"},
        {"text_events", "TypeError: The mode text_events of mode_controller.json must list its events in an array, "
                        "not 'click_a'"},
        {"no_triggers", "KeyError: The event no_triggers of events.json has no \"triggers\""},
    };
    for (const auto& [mode, error] : cases) {
        controller.set_next_mode(mode);
        testing::internal::CaptureStderr();
        controller.change_mode_if_needed();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Could not switch to the mode ") + mode + ": " + error + "\n");
        EXPECT_EQ(controller.get_current_mode(), "alpha");
    }
    // The mode in use at start-up, the same.
    data.write("mode_controller.json", R"({"modes": {"a": ["no_such_event"]}, "iteration_order": {}, "current_mode": "a"})");
    EXPECT_EQ(parts_of([&] { ModeController(model, &view); }),
              (std::vector<std::string>{"The mode ", "a", " of mode_controller.json names the event ", "no_such_event",
                                        " that events.json does not define"}));
}

// Asked for as the next mode, a mode that cannot start is skipped, with its message, for the one
// after it; asked for by name it is only refused. With none of the others able to start, the
// current mode stays. The mode the program starts in is skipped the same way.
TEST_F(ModeControllerTest, ModesThatCannotStartAreSkippedForTheNextOne) {
    const std::string broken = "Could not switch to the mode broken: RuntimeError: Event waving listens to the "
                               "gesture wave that gestures.json does not define\n";
    const std::string bad_binding = "Could not switch to the mode bad_binding: KeyError: nope\n";
    auto write_modes = [&](const std::string& order, const std::string& current) {
        data.write("mode_controller.json", R"({"modes": {"alpha": ["click_a"], "broken": ["waving"],
            "bad_binding": ["bad_mode"], "beta": ["press_b"]}, "iteration_order": )" + order +
                                               R"(, "current_mode": ")" + current + R"("})");
    };
    write_modes(R"({"alpha": "broken", "broken": "bad_binding", "bad_binding": "beta", "beta": "alpha"})", "alpha");
    {
        ModeController controller(model, &view);
        testing::internal::CaptureStderr();
        controller.set_next_mode();
        controller.change_mode_if_needed();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), broken + bad_binding);
        EXPECT_EQ(controller.get_current_mode(), "beta");
        EXPECT_EQ(event_names(), NameSet{"press_b"});
        EXPECT_EQ(saved_mode(), "'beta'");
        EXPECT_TRUE(shows("beta"));
        testing::internal::CaptureStderr();
        controller.change_mode_if_needed();  // settled
        controller.set_next_mode("broken");
        controller.change_mode_if_needed();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), broken);
        EXPECT_EQ(controller.get_current_mode(), "beta");
        controller.close();
    }
    write_modes(R"({"alpha": "broken", "broken": "bad_binding", "bad_binding": "alpha", "beta": "alpha"})", "alpha");
    {
        ModeController controller(model, &view);
        testing::internal::CaptureStderr();
        controller.set_next_mode();
        controller.change_mode_if_needed();
        controller.change_mode_if_needed();  // the request was dropped
        EXPECT_EQ(testing::internal::GetCapturedStderr(), broken + bad_binding);
        EXPECT_EQ(controller.get_current_mode(), "alpha");
        EXPECT_EQ(event_names(), NameSet{"click_a"});
        controller.close();
    }
    write_modes(R"({"broken": "bad_binding", "bad_binding": "beta", "beta": "alpha"})", "broken");
    {
        testing::internal::CaptureStderr();
        ModeController controller(model, &view);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.substr(0, 46), "Could not start in the mode broken: RuntimeErr");
        EXPECT_NE(err.find("Could not start in the mode bad_binding: KeyError: nope\n"), std::string::npos) << err;
        EXPECT_EQ(controller.get_current_mode(), "beta");
        EXPECT_EQ(event_names(), NameSet{"press_b"});
        EXPECT_TRUE(shows("beta"));
        controller.close();
    }
    // None can start: the first one's error.
    write_modes(R"({"broken": "bad_binding", "bad_binding": "broken"})", "broken");
    testing::internal::CaptureStderr();
    EXPECT_THROW(ModeController(model, &view), RuntimeError);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bad_binding"), std::string::npos);
}

TEST_F(ModeControllerTest, StartUpPublishesTheNameBeforeBuilding) {
    data.write("mode_controller.json",
               R"({"modes": {"broken": ["waving"]}, "iteration_order": {}, "current_mode": "broken"})");
    EXPECT_THROW(ModeController(model, &view), RuntimeError);
    EXPECT_TRUE(shows("broken"));
    EXPECT_TRUE(model.events().empty());

    // A successor that names no mode is refused when the file is read, naming the entry.
    for (const auto& [order, entry] : std::vector<std::pair<std::string, std::string>>{
             {R"({"a": "bb"})", "'a': 'bb'"}, {R"({"aa": "b"})", "'aa': 'b'"}, {R"({"a": 1})", "'a': 1"}}) {
        data.write("mode_controller.json",
                   R"({"modes": {"a": [], "b": []}, "iteration_order": )" + order + R"(, "current_mode": "a"})");
        EXPECT_EQ(parts_of([&] { ModeController(model, &view); }),
                  (std::vector<std::string>{"The \"iteration_order\" entry ", entry, " names no mode"}));
    }
    data.write("mode_controller.json", R"({"modes": {}, "iteration_order": {}, "current_mode": "x"})");
    EXPECT_EQ(parts_of([&] { ModeController(model, &view); }), std::vector<std::string>{"x"});
    data.write("mode_controller.json", R"({"modes": {}, "current_mode": "x"})");
    EXPECT_EQ(parts_of([&] { ModeController(model, &view); }), std::vector<std::string>{"iteration_order"});
}

TEST_F(ModeControllerTest, MapperRecordsAndGestureLoading) {
    GestureEventHandlers handlers([](const std::optional<std::string>&) {}, &view);
    EventMapper mapper(handlers);

    // A gesture defined under two modules: only the first group's module is built.
    mapper.switch_events_in_model(model, {}, {"shared_click"});
    EXPECT_EQ(model.get_module_names(), std::vector<std::string>{"hand"});
    mapper.switch_events_in_model(model, {"shared_click"}, {});
    EXPECT_TRUE(model.get_module_names().empty());

    struct Case {
        std::string event;
        std::vector<std::string> parts;
    } cases[] = {
        {"missing", {"missing"}},
        {"bad_type", {"Attempt to get an undefined event :", "NoSuchEvent"}},
        {"waving", {"Event ", "waving", " listens to the gesture ", "wave", " that gestures.json does not define"}},
        {"no_roles", {"The event ", "no_roles", " of events.json has no ", "\"bodypart_names_to_type\""}},
        {"squat_click", {"body"}},  // a module group with no registered kind
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parts_of([&] { mapper.switch_events_in_model(model, {}, {c.event}); }), c.parts) << c.event;
        EXPECT_TRUE(model.events().empty()) << c.event;
    }
    // Nothing to add: an empty switch.
    mapper.switch_events_in_model(model, {}, {});
    EXPECT_TRUE(model.get_module_names().empty());
}

TEST(PackageLoading, LoadsInOrderOnceAndStopsWithoutTheSpeechModel) {
    test::TempDataFolder data;
    data.copy_shipped("config.json");
    _reset_loaded_packages();
    const std::string folder = (data.path() / "ml_models" / "speech" / "english").string();
    EXPECT_EQ(parts_of(load_package), std::vector<std::string>{"[Speech Module] " + folder + " not found"});
    EXPECT_EQ(loaded_packages(), (std::vector<std::string>{"tools", "core", "eye_module", "gesture_events"}));

    std::filesystem::create_directories(folder);
    load_package();
    const std::vector<std::string> order = {"tools",          "core",          "eye_module",     "gesture_events",
                                            "speech_module",  "gesture_event_handlers", "hand_module", "body_module",
                                            "head_module",    "gesture_loader", "event_mapper",  "mode_controller"};
    EXPECT_EQ(loaded_packages(), order);
    std::filesystem::remove_all(folder);
    load_package();  // everything is loaded: no set-up runs again
    EXPECT_EQ(loaded_packages(), order);
    _reset_loaded_packages();
}

}  // namespace
}  // namespace zv
