// Spoken phrases: calls with optional hotkeys, and the re-centring of the nose box.
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_event_handlers/handler_families.h"
#include "scripts/gesture_event_handlers/nose_box.h"
#include "scripts/gesture_event_handlers/pointer_families.h"
#include "scripts/gesture_events/gesture_events.h"
#include "scripts/gesture_events/move_nose_box_event.h"
#include "scripts/gesture_events/speech_event.h"
#include "scripts/head_module/head_position.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"
#include "tests/gesture_events/event_stage.h"
#include "tests/support/error_parts.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::parts_of;
using test::Recorder;
using test::Stage;
using Calls = std::vector<std::string>;
using Gestures = std::vector<GesturePtr>;
using Parts = std::vector<std::string>;

class SpeechEvents : public ::testing::Test {
protected:
    // Loaded again for each test, because recentring writes the new box centre into the shared
    // configuration and would move the box for the tests that follow.
    void SetUp() override { test::load_test_config(); }

    // Runs frames from a script: per frame, "P" the phrase is said (its gesture lasts that one
    // frame), "F" a face is found, "f" it is lost. The nose point of frame n is (n / 8, 0.5).
    // A clock given is moved one frame at 30 a second before each frame. Returns "frame:call"
    // texts.
    Calls run(Stage& stage, const std::string& phrase, const std::vector<std::string>& script,
              GesturePtr face = nullptr, test::SteppedClock* clock = nullptr) {
        Calls out;
        // Kept across frames so that the next frame can end it. A phrase said in the last frame of
        // a script is still active when run() returns.
        GesturePtr said;
        // Frames count from 1, so the nose starts at 1 / 8 = 0.125 and the third entry of a script
        // is labelled 3.
        for (size_t f = 1; f <= script.size(); ++f) {
            if (clock) clock->frame();
            Gestures begin, end;
            // The end is queued before the letters are read, so "P" in two successive frames gives
            // the end of one gesture and the beginning of another in the same frame: two sayings,
            // not one long one.
            if (said) end.push_back(std::exchange(said, nullptr));
            for (char c : script[f - 1]) {
                if (c == 'P') begin.push_back(said = speech.gesture(phrase));
                // This replaces the face passed in, so a script uses "F" only while no face is up.
                // "f" in turn needs one that is up, as it hands the stored pointer to the stage.
                if (c == 'F') begin.push_back(face = head.gesture("nose_position_gesture"));
                if (c == 'f') end.push_back(std::exchange(face, nullptr));
            }
            // Shown before the stage runs the frame, because the event reads the nose point during
            // it and the expected calls carry the point of their own frame.
            head.show({{"nose_point", {static_cast<double>(f) / 8, 0.5}}});
            stage.frame(begin, end);
            // take() empties the recorder, so a call is listed once, under its own frame. Calls
            // still waiting from before run() would be labelled 1.
            for (auto& c : rec.take()) out.push_back(std::to_string(f) + ":" + c);
        }
        return out;
    }

    FakeBodyPart speech{"speech"}, head{"head"};
    Recorder rec;
};

TEST_F(SpeechEvents, EachSayingOfThePhraseCallsOnceWithItsHotkeys) {
    struct Case {
        Value hotkey_combo;
        const char* call;
    };
    // The keys become the arguments of the call, in the order given. No value and an empty list
    // both give a call without arguments, and a tuple works as a list does.
    const Case cases[] = {
        {Value(), "paste()"},
        {Value::list({"ctrl", "v"}), "paste('ctrl', 'v')"},
        {Value::tuple({"ctrl", "shift", "v"}), "paste('ctrl', 'shift', 'v')"},
        {Value::list({}), "paste()"},
    };
    for (const auto& c : cases) {
        SimpleGestureEventPtr event = GestureEvents::get_event("SpeechEvent")
                                          .build(Value::dict({{"phrase", "paste"}, {"hotkey_combo", c.hotkey_combo}}));
        EXPECT_EQ(event->get_all_used_gestures(), NameSet{"paste"});
        // The trigger is named after the phrase, so the name bound here must equal the phrase the
        // event was built with.
        rec.bind(*event, {"paste"});
        event->set_bodypart_names({{"speech", "speech"}});
        Stage stage(event, {&speech});
        stage.add();
        const std::string call = c.call;
        // The phrase begins in frames 1 and 4 and ends in frames 2 and 5. Only the beginnings
        // call, and after the last end the event is no longer active.
        EXPECT_EQ(run(stage, "paste", {"P", "", "", "P", ""}), (Calls{"1:" + call, "4:" + call})) << c.hotkey_combo.repr();
        EXPECT_FALSE(stage.active());
    }
}

TEST_F(SpeechEvents, TwoPhrasesAreTwoIndependentEvents) {
    auto copy = std::make_shared<SpeechEvent>("copy");
    auto paste = std::make_shared<SpeechEvent>("paste");
    rec.bind(*copy, {"copy"});
    rec.bind(*paste, {"paste"});
    copy->set_bodypart_names({{"speech", "speech"}});
    paste->set_bodypart_names({{"speech", "speech"}});
    Stage copy_stage(copy, {&speech}), paste_stage(paste, {});
    copy_stage.add();
    paste_stage.add();
    GesturePtr said = speech.gesture("copy");
    copy_stage.frame({said});
    paste_stage.frame({said});
    // Both events were given the gesture and both write to this recorder, so the single entry also
    // proves that the other event stayed silent.
    EXPECT_EQ(rec.take(), Calls{"copy()"});
}

TEST_F(SpeechEvents, PhraseRecordsAreCheckedWhenBuilt) {
    const EventType& type = GestureEvents::get_event("SpeechEvent");
    // An entry that is not text is refused, with its value as the second part of the message.
    EXPECT_EQ(parts_of([&] { type.build(Value::dict({{"phrase", "paste"}, {"hotkey_combo", Value::list({"ctrl", 1})}})); }),
              (Parts{"SpeechEvent: \"hotkey_combo\" must hold key names, not ", "1"}));
    // A bare string is not taken as a list of one key, the phrase itself is required, and an
    // unknown keyword is refused.
    EXPECT_THROW(type.build(Value::dict({{"phrase", "paste"}, {"hotkey_combo", "ctrl"}})), TypeError);
    EXPECT_THROW(type.build(Value::dict({{"hotkey_combo", Value::list({"ctrl"})}})), TypeError);
    EXPECT_THROW(type.build(Value::dict({{"phrase", "paste"}, {"keys", Value::list({"ctrl"})}})), TypeError);

    SimpleGestureEventPtr event = type.build(Value::dict({{"phrase", "paste"}}));
    EXPECT_EQ(parts_of([&] { rec.bind(*event, {"copy"}); }),
              (Parts{"Unable to add trigger to event. ", "copy", " not defined in event class."}));
    event->set_bodypart_names({{"speech", "speech"}});
    // Building the event and giving it roles both succeed without a function; it is
    // check_binding() that finds the gap.
    EXPECT_EQ(parts_of([&] { event->check_binding(); }),
              Parts{"SpeechEvent: the trigger 'paste' must be bound: the event calls it on every firing"});

    // A phrase with keys needs a function that takes them.
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped(os);
    register_keyboard_families();
    GestureEventHandlers registry([](const std::optional<std::string>&) {}, nullptr);
    SimpleGestureEventPtr chord = type.build(Value::dict({{"phrase", "paste"}, {"hotkey_combo", Value::list({"ctrl", "v"})}}));
    // The event would call with 'ctrl' and 'v', which Keyboard.copy does not accept. The refusal
    // comes at binding, before any phrase is said, and leaves the trigger unbound.
    EXPECT_THROW(chord->bind_handlers({{"paste", registry.get_handler_func("Keyboard", "copy")}}), TypeError);
    EXPECT_FALSE(chord->is_bound("paste"));
}

TEST_F(SpeechEvents, SaidHotkeysPressTheChordInOrder) {
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    os->set_library_pause(std::chrono::milliseconds(0));
    // Key presses go to this recording OS while scoped is alive, and its log is what the test
    // reads at the end.
    platform::ScopedOS scoped(os);
    register_keyboard_families();
    GestureEventHandlers registry([](const std::optional<std::string>&) {}, nullptr);
    SimpleGestureEventPtr event = GestureEvents::get_event("SpeechEvent")
                                      .build(Value::dict({{"phrase", "paste"}, {"hotkey_combo", Value::list({"ctrl", "v"})}}));
    // This function accepts key names, so the binding passes where Keyboard.copy is refused for
    // the same kind of event.
    event->bind_handlers({{"paste", registry.get_handler_func("Keyboard", "hotkey_combination")}});
    event->set_bodypart_names({{"speech", "speech"}});
    event->check_binding();
    Stage stage(event, {&speech});
    stage.add();
    // The result is dropped: the trigger is bound to the keyboard handler and not to the recorder,
    // so the effect shows only in the OS log.
    run(stage, "paste", {"P", ""});
    // Keys go down in the order given and up in reverse, so ctrl is held around the whole press of
    // v.
    EXPECT_EQ(os->log(), (Parts{"key_down chord:ctrl", "key_down chord:v", "key_up chord:v", "key_up chord:ctrl"}));
}

TEST_F(SpeechEvents, NoseBoxIsCentredOnTheFirstFaceAndOnEverySayingWithAFace) {
    struct Case {
        const char* what;
        bool face_when_added;
        std::vector<std::string> script;
        Calls calls;
    };
    // The point in a call tells which frame's nose was used: frame 3 gives 3 / 8 = 0.375. In the
    // last case run() goes on showing a nose point after "f", so the gesture ends without an
    // unseen frame; losses in which nothing is shown have their own test below.
    const Case cases[] = {
        {"a face when added", true, {"", "", ""}, {"1:recentre((0.125, 0.5))"}},
        {"waits for the first face", false, {"", "P", "F", ""}, {"3:recentre((0.375, 0.5))"}},
        {"every saying with a face", false, {"F", "", "P", "", "P"},
         {"1:recentre((0.125, 0.5))", "3:recentre((0.375, 0.5))", "5:recentre((0.625, 0.5))"}},
        {"said and seen in one frame: one call", false, {"PF", ""}, {"1:recentre((0.125, 0.5))"}},
        {"a saying without a face is not kept", false, {"F", "f", "P", "F", ""}, {"1:recentre((0.125, 0.5))"}},
    };
    for (const auto& c : cases) {
        auto event = std::make_shared<MoveNoseBoxEvent>("recentre");
        EXPECT_EQ(event->get_all_used_gestures(), (NameSet{"recentre", "nose_position_gesture"}));
        rec.bind(*event, {"recentre"});
        event->set_bodypart_names({{"speech", "speech"}, {"head", "head"}});
        Stage stage(event, {&speech, &head});
        // Stays null unless a face is up when the event is added; run() then carries it on as the
        // current face.
        GesturePtr face;
        if (c.face_when_added) {
            // The same point as in frame 1 of run(), so the expected text holds whether the event
            // acts on being added or in its first frame.
            head.show({{"nose_point", {0.125, 0.5}}});
            face = head.gesture("nose_position_gesture");
            stage.add({face});
        } else {
            stage.add();
        }
        EXPECT_EQ(run(stage, "recentre", c.script, face), c.calls) << c.what;
        // By now each case has centred the box at least once, after which the startup flag must be
        // down.
        EXPECT_FALSE(event->setup_nose_box_at_startup) << c.what;
    }
}

// Someone who looks away and back sits a little aside: a face back after a loss has the box put
// on its nose again, as at first sight, and so has whoever is taken up after the user was gone;
// a face the tracker holds over a moment's loss keeps the box.
TEST_F(SpeechEvents, NoseBoxIsPutOnTheNoseAgainWhenTheFaceComesBackAfterALoss) {
    struct Case {
        int unseen;  // frames at 30 a second
        bool recentred;
    };
    // The tracker holds a face for 0.2 s (6 frames); gone after 2.5 s.
    const Case cases[] = {{1, false}, {5, false}, {8, true}, {30, true}, {90, true}};
    // Gaps of 1 and 5 frames stay within the hold, so the gesture never ends. A gap of 8 (about
    // 0.27 s) or 30 (1 s) outlasts it, and 90 frames (3 s) also pass the 2.5 s.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unseen);
        test::SteppedClock clock;
        FakeBodyPart face("head", 0.2, 2.5);
        auto event = std::make_shared<MoveNoseBoxEvent>("recentre");
        rec.bind(*event, {"recentre"});
        event->set_bodypart_names({{"speech", "speech"}, {"head", "head"}});
        Stage stage(event, {&speech, &face});
        stage.add();
        GesturePtr gesture;
        Calls calls;
        // Four frames with the face, the gap, then three with the face again. For a gap of 8 the
        // face is unseen in frames 5 to 12 and back in frame 13.
        const int frames = 4 + c.unseen + 3;
        for (int f = 1; f <= frames; ++f) {
            clock.frame();
            const bool seen = f <= 4 || f > 4 + c.unseen;
            // Division by 128 keeps the points exact in binary, so their texts can be compared.
            // The longest case has 97 frames, which keeps the point below 1.
            if (seen)
                face.show({{"nose_point", {static_cast<double>(f) / 128, 0.5}}});
            else
                face.show({});
            Gestures begin, end;
            // Six frames are exactly 0.2 s, so the seventh unseen frame, f = 11, is the first one
            // past the hold.
            const bool lost = !seen && f - 4 >= 7;  // held no longer than 0.2 s
            // A face that returns within the hold finds the gesture still set, so no second
            // beginning is announced.
            if (!gesture && seen) begin.push_back(gesture = face.gesture("nose_position_gesture"));
            if (gesture && lost) end.push_back(std::exchange(gesture, nullptr));
            stage.frame(begin, end);
            for (auto& call : rec.take()) calls.push_back(std::to_string(f) + ":" + call);
        }
        Calls want{"1:recentre((0.0078125, 0.5))"};
        const int back = 5 + c.unseen;
        // For a gap of 8 this expects frame 13 and the point 13 / 128 = 0.1015625, the nose at its
        // return and not where it was lost.
        if (c.recentred) want.push_back(std::to_string(back) + ":recentre((" + Value(back / 128.0).repr() + ", 0.5))");
        EXPECT_EQ(calls, want);
    }
}

TEST_F(SpeechEvents, RecentringRecordsAreCheckedWhenBuilt) {
    const EventType& type = GestureEvents::get_event("MoveNoseBoxEvent");
    EXPECT_THROW(type.build(Value::dict()), TypeError);
    // Even an empty hotkey_combo is refused, because this type has no such keyword, unlike
    // SpeechEvent.
    EXPECT_THROW(type.build(Value::dict({{"phrase", "centre"}, {"hotkey_combo", Value::list({})}})), TypeError);
    SimpleGestureEventPtr event = type.build(Value::dict({{"phrase", "centre"}}));
    // Both roles are needed, speech for the phrase and head for the nose, so a map with one of
    // them is refused.
    EXPECT_EQ(parts_of([&] { event->set_bodypart_names({{"head", "head"}}); })[0],
              "Unable to add bodypart names to event. ");
    event->set_bodypart_names({{"speech", "speech"}, {"head", "head"}});
    EXPECT_EQ(parts_of([&] { event->check_binding(); }),
              Parts{"MoveNoseBoxEvent: the trigger 'centre' must be bound: the event calls it on every firing"});
}

// 68 distinct face points (pixels) and the nose point at the given fractions.
LandmarkMapPtr face_landmarks(double nose_x, double nose_y) {
    auto map = std::make_shared<LandmarkMap>();
    // x grows by 3 with each point, so no two coincide, while y stays between 50 and 138. For i =
    // 13 the point is (139, 52).
    for (int i = 0; i < 68; ++i) map->set(std::to_string(i), Coords{100.0 + 3 * i, 50.0 + (7 * i) % 89});
    // The nose alone is given as a fraction, the unit in which the box centre and its half side
    // are set.
    map->set("nose_point", Coords{nose_x, nose_y});
    return map;
}

TEST_F(SpeechEvents, RecentringMovesTheBoxTheNextHeadPositionMeasuresFrom) {
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped(os);
    register_pointer_handler_families();
    View view{View::Settings{480, 640, "test"}, true, true};
    GestureEventHandlers registry([](const std::optional<std::string>&) {}, &view);

    auto directions = [](double x, double y) {
        // Built anew for each call, so that it measures from the box as the configuration has it
        // at that moment, before or after the recentring.
        HeadPosition position(face_landmarks(x, y));
        std::string held;
        // x runs against the named sides: with the box from 0.4 to 0.6 on both axes, x = 0.3 gives
        // nose_right and y = 0.75 gives nose_down.
        for (const char* name : {"nose_right", "nose_left", "nose_up", "nose_down"})
            if (*position.get_primitive(name)) held += std::string(held.empty() ? "" : " ") + name;
        return held;
    };
    // Box of half side 0.1 around (0.5, 0.5).
    EXPECT_EQ(directions(0.3, 0.75), "nose_right nose_down");

    auto event = std::make_shared<MoveNoseBoxEvent>("centre");
    // Bound to the real handler and not to a recorder, so the test covers the whole path from the
    // face gesture to the configuration.
    event->bind_handlers({{"centre", registry.get_handler_func("NoseBox", "update_nose_box_centre")}});
    event->set_bodypart_names({{"speech", "speech"}, {"head", "head"}});
    event->check_binding();
    Stage stage(event, {&speech, &head});
    stage.add();
    head.show({{"nose_point", {0.3, 0.75}}});
    stage.frame({head.gesture("nose_position_gesture")});

    // The handler stores the point in the configuration, where the next HeadPosition finds it, and
    // the registry's NoseBox must agree with it.
    EXPECT_DOUBLE_EQ(Config().get_data("events/nose_tracking/nose_box_centre_X").as_float(), 0.3);
    EXPECT_DOUBLE_EQ(Config().get_data("events/nose_tracking/nose_box_centre_Y").as_float(), 0.75);
    const NoseBox& box = *registry.get<NoseBox>("nose_box");
    EXPECT_DOUBLE_EQ(box.centre_x().as_float(), 0.3);
    // The box now spans 0.2 to 0.4 in x and 0.65 to 0.85 in y. The point that gave two directions
    // before is its centre, and the next two points lie outside it at opposite corners.
    EXPECT_EQ(directions(0.3, 0.75), "");
    EXPECT_EQ(directions(0.15, 0.9), "nose_right nose_down");
    EXPECT_EQ(directions(0.45, 0.6), "nose_left nose_up");
}

}  // namespace
}  // namespace zv
