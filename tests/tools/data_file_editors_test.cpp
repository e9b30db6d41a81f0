/*
 * Exercises the JSON editors for events, gestures, modes and the in-air keyboard. Tests that edit
 * data write a small document into a temporary data folder first and construct the editor
 * afterwards, because the constructor reads and converts the document. They then change it by
 * slash-separated paths and look at the result through the editor, the saved text or a second
 * editor. Refusals are compared by the parts of their message, or by exception kind through a
 * local helper. The last test reads the shipped keyboard document instead and checks that its
 * layouts and keys agree.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/event_editor.h"
#include "scripts/tools/json_editors/gesture_editor.h"
#include "scripts/tools/json_editors/in_air_keyboard_editor.h"
#include "scripts/tools/json_editors/json_text.h"
#include "scripts/tools/json_editors/mode_editor.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"

using zv::Primitive;
using zv::PrimitiveSet;
using zv::Value;
using Parts = std::vector<std::string>;
using zv::test::parts_of;

namespace {

// The kind is matched by a catch clause, so an exception derived from E counts as well. Another
// exception, or none, gives false rather than escaping into the test.
template <typename E>
bool throws_kind(const std::function<void()>& f) {
    try {
        f();
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The array inside "levels" is there to show that conversion to tuples goes below the first level.
const char* const kEvents = R"({
    "copy_click": {
        "type": "ClickPressEvent",
        "args": {"gesture_type": "index_pinch", "levels": [1, [2, 3]]},
        "bodypart_names_to_type": {"Right": "main"},
        "triggers": {"click": ["Keyboard", "copy"], "release": ["Keyboard", "paste"]}
    }
})";

// "head" has no gestures on purpose: an empty module is accepted, while an empty gesture is
// refused.
const char* const kGestures = R"({
    "hand": {
        "index_pinch": {"index_pinched": true, "middle_stretched": false},
        "fist": {"hand_closed": true}
    },
    "head": {},
    "body": {"walking_left_state": {"walking_left": true}}
})";

// "move" appears twice so that the conversion to a set is visible: three entries become two.
const char* const kModes = R"({
    "modes": {"mouse": ["move", "click", "move"], "idle": []},
    "iteration_order": {"mouse": "idle", "idle": "mouse"},
    "current_mode": "mouse"
})";

// Builds a dict with the given keys in the given order. "name" gets the value "ev" and other keys
// get "x", so a validator that returns the name can be told from one that returns another field.
Value record(std::initializer_list<const char*> keys) {
    Value r = Value::dict();
    for (const char* k : keys) r.as_dict().set(Value(k), Value(std::string(k) == "name" ? "ev" : "x"));
    return r;
}

}  // namespace

TEST(EventEditor, RecordsHoldTuples) {
    zv::test::TempDataFolder folder;
    folder.write("events.json", kEvents);
    zv::EventEditor e;
    // A two-element array comes back as a tuple, and the EXPECT_TRUE below checks the type apart
    // from the equality.
    Value click = e.get_data("copy_click/triggers/click");
    EXPECT_EQ(click, Value::tuple({"Keyboard", "copy"}));
    EXPECT_TRUE(click.is_tuple());
    Value levels = e.get_data("copy_click/args/levels");
    EXPECT_TRUE(levels.is_tuple() && levels[1].is_tuple());
    // Whole objects may be replaced in this file.
    e.update("copy_click/args", "{'gesture_type': 'fist'}");
    EXPECT_EQ(e.get_data("copy_click/args"), Value::dict({{"gesture_type", "fist"}}));
    e.save();
    // Tuples are written back as JSON arrays, one element per line with four spaces per level.
    // "click" sits at the third level, so its elements are indented by 16 spaces.
    EXPECT_NE(folder.read("events.json").find("\"click\": [\n                \"Keyboard\",\n"), std::string::npos);
}

TEST(EventEditor, ValidateEvent) {
    // The values here are plain "x" texts, so the validator looks at which keys are present and
    // not at what they hold. It returns the value under "name".
    EXPECT_EQ(zv::EventEditor::validate_event(record({"type", "args", "bodypart_names_to_type", "triggers", "name"})),
              Value("ev"));
    // The third record both has an unknown key and lacks required ones. The expected message names
    // the unknown key, so that check has to win over the one for missing keys.
    struct Case {
        Value event;
        Parts parts;
    } cases[] = {
        {record({"type", "args", "bodypart_names_to_type", "triggers", "name", "extra"}),
         {"Invalid event attribute: extra"}},
        {record({"type", "args", "bodypart_names_to_type", "name"}), {"Missing event attribute"}},
        {record({"type", "bogus", "name"}), {"Invalid event attribute: bogus"}},
        {Value::list({"type"}), {"Events must be of type dict"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parts_of([&] { zv::EventEditor::validate_event(c.event); }), c.parts);
    // The exception kinds differ too: a value that is not a dict gives a TypeError, a missing
    // attribute a KeyError.
    EXPECT_TRUE(throws_kind<zv::TypeError>([] { zv::EventEditor::validate_event(Value("x")); }));
    EXPECT_TRUE(throws_kind<zv::KeyError>([] { zv::EventEditor::validate_event(record({"name"})); }));
}

TEST(EventEditor, AddAndRemove) {
    zv::test::TempDataFolder folder;
    folder.write("events.json", kEvents);
    zv::EventEditor e;
    // The type names no real event, which shows that adding a record does not look the type up.
    Value mine = Value::dict({{"type", "NoSuchEvent"},
                              {"args", Value::dict()},
                              {"bodypart_names_to_type", Value::dict({{"Left", "main"}})},
                              {"triggers", Value::dict({{"click", Value::list({"Keyboard", "copy"})}})},
                              {"name", "new_event"}});
    e.add("", mine);
    // The name becomes the key of the stored record and is taken out of its body, so five fields
    // become four. This must happen on a copy: the caller's value still has its name and is used
    // again below.
    EXPECT_TRUE(mine.contains(Value("name")));
    Value stored = e.get_data("new_event");
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_FALSE(stored.contains(Value("name")));
    EXPECT_TRUE(e.get_data("new_event/triggers/click").is_list());  // stored as converted, not as tuple
    // A new record goes to the end, so the order of the document stays stable.
    EXPECT_EQ(e.get_all_data().as_dict().items().back().first, Value("new_event"));

    // Text form works too, and a record of the same name is replaced.
    e.add("", "{'type': 'T', 'args': {}, 'bodypart_names_to_type': {}, 'triggers': {}, 'name': 'new_event'}");
    EXPECT_EQ(e.get_data("new_event/type"), Value("T"));
    EXPECT_EQ(parts_of([&] { e.add("missing", mine); }), Parts{"JSON path does not exist"});
    EXPECT_EQ(parts_of([&] { e.add("", "1"); }), Parts{"Events must be of type dict"});

    e.remove("copy_click/triggers/release");
    EXPECT_FALSE(e.get_data("copy_click/triggers").contains(Value("release")));
    e.remove("copy_click");
    // The first call took the record out, so the same path no longer resolves and a repeated
    // removal is an error.
    EXPECT_EQ(parts_of([&] { e.remove("copy_click"); }), Parts{"JSON path does not exist"});
}

TEST(GestureEditor, GestureFormOfTheDocument) {
    zv::test::TempDataFolder folder;
    folder.write("gestures.json", kGestures);
    zv::GestureEditor e;
    // The gesture form is an ordered sequence of modules, each with an ordered sequence of named
    // primitive sets. Tests index it by position, which relies on the order of the JSON text being
    // kept.
    zv::GestureDocument doc = e.get_all_data();
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc[0].first, "hand");
    ASSERT_EQ(doc[0].second.size(), 2u);
    EXPECT_EQ(doc[0].second[0].first, "index_pinch");
    EXPECT_EQ(doc[0].second[0].second,
              (PrimitiveSet{Primitive("index_pinched", true), Primitive("middle_stretched", false)}));
    EXPECT_TRUE(doc[1].second.empty());
    EXPECT_EQ(e.get_data("hand/fist"), PrimitiveSet{Primitive("hand_closed", true)});
    // The handlers are tried in order, so a KeyError is reported as a failure before the
    // GeneralError handler could accept it. A call that returns normally reaches ADD_FAILURE.
    try {
        e.get_data("hand/nope");
        ADD_FAILURE();
    } catch (const zv::KeyError&) {
        ADD_FAILURE() << "must not be a key error";
    } catch (const zv::GeneralError& err) {
        EXPECT_EQ(err.parts(), Parts{"JSON path does not exist"});
    }
    // The qualified call bypasses the gesture version and reaches the base lookup, which reports
    // the same missing path as a KeyError.
    EXPECT_TRUE(throws_kind<zv::KeyError>([&] { e.JSONEditor::get_data("hand/nope"); }));
    // Reading the gesture form leaves the document as it was.
    EXPECT_EQ(e.get_all_data(), doc);
    e.save();
    // Both sides are parsed before comparing, so differences in whitespace do not matter.
    EXPECT_EQ(zv::json_loads(folder.read("gestures.json")), zv::json_loads(kGestures));
}

TEST(GestureEditor, EmptyDefinitionIsRefusedOnRead) {
    zv::test::TempDataFolder folder;
    // A valid gesture stands before the empty one, so the message has to give the path of the one
    // that failed.
    folder.write("gestures.json", R"({"hand": {"ok": {"a": true}, "empty": {}}})");
    EXPECT_EQ(parts_of([] { zv::GestureEditor(); }), Parts{"Gesture must have at least 1 primitive: hand/empty"});
    EXPECT_TRUE(throws_kind<zv::GeneralError>([] { zv::GestureEditor(); }));
}

TEST(GestureEditor, ValidateGesture) {
    // "name" does not count as a primitive, so a dict with nothing else is refused. The number 1
    // is not taken for true. The case with 0.5 also lacks a name, and the expected message shows
    // that values are checked first.
    struct Case {
        Value gesture;
        Parts parts;
    } cases[] = {
        {Value::dict({{"name", "g"}}), {"Gesture must have at least 1 primitive"}},
        {Value::dict({{"index_pinched", 1}, {"name", "g"}}),
         {"Invalid gesture value for index_pinched, must be of type bool, not int"}},
        {Value::dict({{"index_pinched", true}}), {"Missing gesture name param"}},
        {Value::dict({{"index_pinched", 0.5}}), {"Invalid gesture value for index_pinched, must be of type bool, not float"}},
        {Value::list({"index_pinched"}), {"Gestures must be of type dict"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parts_of([&] { zv::GestureEditor::validate_gesture(c.gesture); }), c.parts);
    EXPECT_TRUE(throws_kind<zv::TypeError>([] { zv::GestureEditor::validate_gesture(Value(1)); }));
    EXPECT_TRUE(throws_kind<zv::GeneralError>([] { zv::GestureEditor::validate_gesture(Value::dict({{"name", "g"}})); }));
    // A primitive set to false is still a primitive, so this gesture is valid.
    EXPECT_EQ(zv::GestureEditor::validate_gesture(Value::dict({{"a", false}, {"name", "g"}})), Value("g"));
}

TEST(GestureEditor, AddAndRemove) {
    zv::test::TempDataFolder folder;
    folder.write("gestures.json", kGestures);
    zv::GestureEditor e;
    Value mine = Value::dict({{"name", "index_pinch"}, {"index_pinched", true}});
    e.add("hand", mine);
    EXPECT_TRUE(mine.contains(Value("name")));
    // The old gesture had two primitives and the new one has one: adding under an existing name
    // replaces the set and does not merge into it.
    EXPECT_EQ(e.get_data("hand/index_pinch"), PrimitiveSet{Primitive("index_pinched", true)});
    EXPECT_EQ(e.get_all_data()[0].second[0].first, "index_pinch");  // replaced in its place
    EXPECT_EQ(parts_of([&] { e.add("nowhere", mine); }), Parts{"JSON path does not exist"});

    // "eye" and "speech" are not in this document, yet they get the same refusal as the others.
    // Module names are therefore recognised before the path is looked up.
    for (const char* module : {"head", "hand", "body", "eye", "speech"})
        EXPECT_EQ(parts_of([&] { e.remove(module); }),
                  Parts{"You almost deleted an entire modules worth of gestures, try fixing your path."});
    // The comparison with module names is case-sensitive, so "Hand" is treated as an ordinary path
    // that does not exist.
    EXPECT_EQ(parts_of([&] { e.remove("Hand"); }), Parts{"JSON path does not exist"});

    // Removing a gesture prints what was removed, so standard output is redirected around the
    // call. The old buffer must be put back before the local stream is destroyed, or std::cout
    // would keep a dangling pointer.
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    e.remove("hand/fist");
    std::cout.rdbuf(old);
    EXPECT_EQ(captured.str(), "{'hand_closed': True}\n");
    EXPECT_EQ(parts_of([&] { e.remove("hand/fist"); }), Parts{"JSON path does not exist"});
    // A path may also reach a single primitive. Taking out the last one leaves the gesture in
    // place as an empty dict, which is read here through the base class in its raw form.
    e.remove("body/walking_left_state/walking_left");
    EXPECT_TRUE(e.JSONEditor::get_data("body/walking_left_state").as_dict().empty());
}

TEST(ModeEditor, SetsAndModeChanges) {
    zv::test::TempDataFolder folder;
    folder.write("mode_controller.json", kModes);
    zv::ModeEditor e;
    EXPECT_EQ(e.get_data("modes/mouse"), Value::set({"move", "click"}));
    EXPECT_TRUE(e.get_data("modes/idle").is_set());

    // Converted values are stored as given; whole "iteration_order" may be replaced, "modes" not.
    e.update("modes/idle", "['a']");
    EXPECT_TRUE(e.get_data("modes/idle").is_list());
    // The quoted text is read as a literal: square brackets gave a list above, and braces without
    // colons give a set here.
    e.update("modes/idle", "{'a'}");
    EXPECT_TRUE(e.get_data("modes/idle").is_set());
    e.update("iteration_order", "{'mouse': 'mouse'}");
    EXPECT_EQ(e.get_data("iteration_order"), Value::dict({{"mouse", "mouse"}}));
    EXPECT_TRUE(throws_kind<zv::RuntimeWarning>([&] { e.update("modes", "{}"); }));

    e.add("modes", "typing");
    EXPECT_EQ(e.get_data("modes/typing"), Value::list());
    // Adding a mode that already exists resets it to an empty list, so its earlier entries are
    // lost.
    e.add("modes", "mouse");
    EXPECT_EQ(e.get_data("modes/mouse").size(), 0u);
    // "modesX" guards against a mere prefix match: the path must be exactly "modes".
    for (const char* bad : {"modes/x", "iteration_order", "modesX"})
        EXPECT_EQ(parts_of([&] { e.add(bad, "m"); }), Parts{"Only modes can be added to the mode_controller JSON"});

    e.remove("modes/typing");
    EXPECT_FALSE(e.get_data("modes").contains(Value("typing")));
    // Removing an absent mode is silently accepted, unlike in the event and gesture editors, where
    // a missing path is an error.
    EXPECT_NO_THROW(e.remove("modes/not_there"));
    // A removable path has exactly two segments, "modes" and the name of the mode. One segment or
    // three are refused.
    EXPECT_EQ(parts_of([&] { e.remove("modes/mouse/x"); }), Parts{"Cannot remove element'mouse' as it is not a mode"});
    EXPECT_EQ(parts_of([&] { e.remove("modes"); }), Parts{"Cannot remove element'modes' as it is not a mode"});
    for (const char* bad : {"iteration_order/mouse", "modesX/mouse"})
        EXPECT_EQ(parts_of([&] { e.remove(bad); }), Parts{"Only modes can be removed from the mode_controller JSON"});
    // The refused removals must have left the document alone.
    EXPECT_TRUE(e.get_data("modes").contains(Value("mouse")));
    EXPECT_EQ(e.get_data("current_mode"), Value("mouse"));

    e.save();
    // In memory "mouse" is an empty list at this point. After saving and loading again it is a
    // set, since the conversion happens on reading.
    zv::ModeEditor again;
    EXPECT_EQ(again.get_data("modes/mouse"), Value::set());
    EXPECT_EQ(again.get_data("modes/idle"), Value::set({"a"}));
}

TEST(ModeEditor, NestedArraysCannotBecomeSets) {
    zv::test::TempDataFolder folder;
    folder.write("mode_controller.json", R"({"modes": {"m": [["a"]]}})");
    EXPECT_TRUE(throws_kind<zv::TypeError>([] { zv::ModeEditor(); }));
    // The message names the file and the mode.
    const std::string file = (folder.path() / "mode_controller.json").string();
    // Each pair holds the text of a "modes" object and the words the message must use for its
    // nested value. The second case puts a valid entry first, so the check has to look beyond the
    // first element.
    for (const auto& [modes, inner] : {std::pair<std::string, std::string>{R"({"m": [["a"]]})", "an array"},
                                       {R"({"m": ["a", {"b": 1}]})", "an object"}}) {
        folder.write("mode_controller.json", R"({"modes": )" + modes + "}");
        try {
            zv::ModeEditor editor;
            ADD_FAILURE() << modes;
        } catch (const zv::TypeError& e) {
            EXPECT_EQ(std::string(e.what()), file + ": \"modes/m\" holds " + inner +
                                                 " inside its array: a set holds only texts, numbers, booleans and null");
        }
    }
}

// The shipped keyboard: every layout key is described, in the form the keyboard reads, and the
// first layout holds a full QWERTY block.
TEST(ShippedInAirKeyboard, LayoutsAndKeysAreConsistent) {
    // No temporary folder is set up here, so the test depends on the real document.
    zv::InAirKeyboardEditor e;
    Value layouts = e.get_data("layouts");
    Value keys = e.get_data("keys");
    ASSERT_TRUE(layouts.is_dict() && keys.is_dict());
    ASSERT_GE(layouts.size(), 1u);
    EXPECT_TRUE(e.get_data("holdable_special_keys").is_list());

    // "First" means first in document order, so reordering the layouts in the JSON changes which
    // one must hold the full block.
    Value first = layouts.as_dict().items()[0].second;
    for (const char* row : {"qwertyuiop", "asdfghjkl", "zxcvbnm", "1234567890"})
        for (const char* c = row; *c; ++c) EXPECT_TRUE(first.contains(Value(std::string(1, *c)))) << *c;

    const char* actions[] = {"link", "speech_to_text", "press_special", "toggle_caps_lock", "switch_layout",
                             "press_special_combination"};
    for (const auto& [layout, names] : layouts.as_dict()) {
        struct Rect {
            int64_t x, y, w, h;
        };
        // Starts empty for each layout, so keys are compared within one layout and may share space
        // with keys of another.
        std::vector<std::pair<std::string, Rect>> rects;
        for (const auto& name : names.items()) {
            SCOPED_TRACE(layout.str() + ": " + name.str());
            // A fatal assertion, since the lines below read the description of the key and make no
            // sense without it.
            ASSERT_TRUE(keys.contains(name));
            Value k = keys[name.as_text()];
            ASSERT_TRUE(k["x"].is_int() && k["y"].is_int());
            // A key without a width or height counts as 50 pixels in that direction. At x = 590
            // such a key would end at 640 and just fit.
            Rect r{k["x"].as_int(), k["y"].as_int(), 50, 50};
            if (k.contains(Value("width"))) {
                EXPECT_TRUE(k["width"].is_int());
                r.w = k["width"].as_int();
            }
            if (k.contains(Value("height"))) {
                EXPECT_TRUE(k["height"].is_int());
                r.h = k["height"].as_int();
            }
            if (k.contains(Value("font_size"))) {
                // The value must be a float, so an integer size fails here.
                EXPECT_TRUE(k["font_size"].is_float());
            }
            if (k.contains(Value("bg_colour"))) {
                EXPECT_EQ(k["bg_colour"].size(), 3u);
            }
            if (k.contains(Value("action"))) {
                Value a = k["action"];
                // An action is a pair of a name and a list of arguments. The shape is asserted
                // first because the checks below index into it.
                ASSERT_TRUE(a.is_list() && a.size() == 2 && a[1].is_list());
                bool known = false;
                for (const char* n : actions) known = known || a[0] == Value(n);
                EXPECT_TRUE(known);
                if (a[0] == Value("switch_layout")) {
                    // The first argument is the target layout, which has to exist in the same
                    // document.
                    EXPECT_TRUE(layouts.contains(a[1][0]));
                }
            } else {
                EXPECT_EQ(name.size(), 1u);  // a plain key types its one-character name
            }
            // Keys have to lie inside a 640 by 480 frame. Ending exactly on the right or bottom
            // edge is allowed.
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= 640 && r.y + r.h <= 480);
            // Compares with the keys already placed, so each pair is tested once. The comparisons
            // are strict, so keys that only touch pass: one from 0 to 50 and the next starting at
            // 50 do not overlap.
            for (const auto& [other, o] : rects)
                EXPECT_FALSE(r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h)
                    << "overlaps " << other;
            rects.emplace_back(name.str(), r);
        }
    }
}
