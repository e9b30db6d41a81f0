/*
 * Runs the JSON editors against real files in a temporary data folder, from loading through path
 * lookup, update, add and save to the gesture queries built on top. The fixture writes kSettings
 * in the exact layout that a save produces, so comparing the file with kSettings shows whether it
 * was left alone. Tests that need a save to fail, die or pause derive from JSONEditor and override
 * write_file, which save calls with the finished text and a sink. Directory listings then show
 * whether a temporary file was left behind.
 */
#include "tests/support/error_parts.h"
#include "scripts/tools/json_editors/json_editor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/config_editor.h"
#include "tests/support/data_folder.h"

using zv::JSONEditor;
using zv::Value;

namespace {

// A small settings file in the fixed written layout, with text outside ASCII escaped.
const char* const kSettings =
    "{\n"
    "    \"general\": {\n"
    "        \"camera\": {\n"
    "            \"camera_nr\": 0,\n"
    "            \"camera_w\": 640\n"
    "        },\n"
    "        \"view\": {\n"
    "            \"window_name\": \"Zelvora \\u00e9\\ud83d\\ude00\"\n"
    "        }\n"
    "    },\n"
    "    \"a\": {},\n"
    "    \"b\": [\n"
    "        1,\n"
    "        [\n"
    "            2.0,\n"
    "            1e-05\n"
    "        ]\n"
    "    ],\n"
    "    \"iteration_order\": {\n"
    "        \"m1\": \"m2\"\n"
    "    }\n"
    "}";

using zv::test::parts_of;

// gtest builds a new fixture for each test, so every test here starts with its own folder and an
// unmodified settings.json.
struct EditorTest : ::testing::Test {
    zv::test::TempDataFolder folder;
    void SetUp() override { folder.write("settings.json", kSettings); }
};

}  // namespace

// A refused name and refused contents are different errors: the first is a FileNotFoundError with
// the joined path, the second a ValueError that names the file before the fault.
TEST_F(EditorTest, MissingOrUnacceptableFileNames) {
    std::string dir = folder.path().string();
    folder.write("notes.txt", "{}");
    // notes.txt does exist, so its refusal rests on the name and not on absence, yet it is
    // reported as missing like the others. The empty name gives a message that ends in the slash
    // after the folder.
    for (const std::string name : {"nope.json", "notes.txt", "settings.JSON", "../settings.json", "sub/x.json", ""}) {
        try {
            JSONEditor e(name);
            ADD_FAILURE() << name;
        } catch (const zv::FileNotFoundError& e) {
            EXPECT_EQ(e.parts(), std::vector<std::string>{"Missing data file: " + dir + "/" + name});
        }
    }
    folder.write("broken.json", "{\n  \"a\": }");
    try {
        JSONEditor e("broken.json");
        ADD_FAILURE();
    } catch (const zv::ValueError& e) {
        EXPECT_EQ(e.parts(),
                  (std::vector<std::string>{dir + "/broken.json", ": ", "Expecting value: line 2 column 8 (char 9)"}));
        // what() joins the three parts with nothing between them, which is why the colon and space
        // are a part of their own.
        EXPECT_EQ(std::string(e.what()), dir + "/broken.json: Expecting value: line 2 column 8 (char 9)");
    }
    // What the console shows: the file, then the fault.
    const std::pair<const char*, std::string> unreadable[] = {
        {"{\"a\": \"\xff\"}", "'utf-8' codec can't decode byte 0xff in position 7"},
        {"[1, 2]", "the file holds no JSON object at its top level"},
        {"\"text\"", "the file holds no JSON object at its top level"},
    };
    // The bad byte is at position 7 because the text before it fills positions 0 to 6. The other
    // two contents are valid JSON, but an editor accepts only an object at the top level.
    for (const auto& [content, fault] : unreadable) {
        folder.write("broken.json", content);
        try {
            JSONEditor e("broken.json");
            ADD_FAILURE() << content;
        } catch (const zv::ValueError& e) {
            EXPECT_EQ(zv::error_text(e), "ValueError: " + dir + "/broken.json: " + fault);
        }
    }
}

// get_data hands out a value that shares its container with the editor. A change made through it
// is a change to the editor's data, with no call to update.
TEST_F(EditorTest, PathsReachTheEditorsOwnContainers) {
    JSONEditor e("settings.json");
    Value camera = e.get_data("general/camera");
    camera.as_dict().set(Value("camera_nr"), Value(5));
    EXPECT_EQ(e.get_data("general/camera/camera_nr"), Value(5));
    EXPECT_TRUE(e.get_all_data().same_container(e.get_all_data()));
    EXPECT_EQ(e.get_data("general/view/window_name"), Value("Zelvora \xC3\xA9\xF0\x9F\x98\x80"));
    // An empty segment is not skipped, so a leading, trailing or doubled slash fails. A path also
    // cannot index into a list (b/0) or go on below a plain value (camera_nr/x).
    for (const char* bad : {"", "general/", "/general", "general//camera", "a/b", "b/0", "general/camera/camera_nr/x"})
        EXPECT_EQ(parts_of([&] { e.get_data(bad); }), std::vector<std::string>{"JSON path does not exist"}) << bad;
    // The 5 was set through the shared dict and not through update, and it still reaches the file.
    e.save();
    EXPECT_NE(folder.read("settings.json").find("\"camera_nr\": 5"), std::string::npos);
}

TEST_F(EditorTest, UpdateConvertsTextAndCopiesOtherValues) {
    JSONEditor e("settings.json");
    // The kind is compared apart from the value, so a result that compares equal but has another
    // kind still fails the test.
    struct Case {
        Value given;
        Value want;
        Value::Kind kind;
    } cases[] = {
        {"1", 1, Value::Kind::Int},
        {"true", true, Value::Kind::Bool},
        {"[1, 2]", Value::list({1, 2}), Value::Kind::List},
        {"{1, 2}", Value::set({1, 2}), Value::Kind::Set},
        {"hello", "hello", Value::Kind::Text},
        {0.5, 0.5, Value::Kind::Float},
        {false, false, Value::Kind::Bool},
        {Value(), Value(), Value::Kind::None},
        {-3, -3, Value::Kind::Int},
        {Value::tuple({1, 2}), Value::tuple({1, 2}), Value::Kind::Tuple},
    };
    // All cases write to one path, so each update must also replace whatever the previous one left
    // there, be it a list, a set or None.
    for (const auto& c : cases) {
        e.update("general/camera/camera_nr", c.given);
        Value got = e.get_data("general/camera/camera_nr");
        EXPECT_EQ(got, c.want) << c.given.repr();
        EXPECT_EQ(got.kind(), c.kind) << c.given.repr();
    }
    // The list grows after it was handed over. Had update stored the caller's container, the
    // editor would now show three items instead of two.
    Value mine = Value::list({1, 2});
    e.update("general/camera/camera_nr", mine);
    mine.items().push_back(3);
    EXPECT_EQ(e.get_data("general/camera/camera_nr"), Value::list({1, 2}));
    // A value may become an object; an object may not be replaced (except iteration_order).
    e.update("general/camera/camera_w", "{'x': 1}");
    EXPECT_TRUE(e.get_data("general/camera/camera_w").is_dict());
    // This path already holds an object, so the update passes only because of the exception. The
    // text is read into a dict whose key is m2.
    e.update("iteration_order", "{'m2': 'm1'}");
    EXPECT_EQ(e.get_data("iteration_order/m2"), Value("m1"));
}

TEST_F(EditorTest, FailedUpdatesChangeNothing) {
    JSONEditor e("settings.json");
    e.update("general/camera/camera_nr", "7");  // unsaved change that must survive
    // get_all_data returns the editor's own container, so without a deep copy this value would
    // follow every change and the comparison at the end could not fail.
    Value before = e.get_all_data().deep_copy();

    EXPECT_EQ(parts_of([&] { e.update("general/camera/nope", "1"); }),
              std::vector<std::string>{"JSON path does not exist"});
    // Text that cannot be converted is not always kept as plain text the way "hello" is. This one
    // raises ValueError, and the unclosed bracket raises SyntaxError.
    EXPECT_THROW(e.update("general/camera/camera_nr", "version 1.0"), zv::ValueError);
    EXPECT_THROW(e.update("general/camera/camera_nr", "[1, 2"), zv::SyntaxError);
    // The value "1" is acceptable in itself; the refusal comes from what the path leads to, an
    // object. EXPECT_THROW would not give access to the parts, hence the explicit try.
    try {
        e.update("general/camera", "1");
        ADD_FAILURE();
    } catch (const zv::RuntimeWarning& w) {
        EXPECT_EQ(w.parts(), std::vector<std::string>{JSONEditor::ILLEGAL_UPDATE});
        EXPECT_EQ(std::string(w.what()),
                  "Cannot update as path leads to a JSONobject, not an attribute. To change an entire JSON "
                  "object, you need to do it manually: ");
    }
    EXPECT_EQ(e.get_all_data(), before);
    // The value on disk is still 0, so reading 7 shows that no failure fell back to reloading the
    // file.
    EXPECT_EQ(e.get_data("general/camera/camera_nr"), Value(7));
}

// The arguments are the path of the containing object, the value, and then the key. Text is stored
// as it is: "1" stays text here, where update would turn it into the number 1.
TEST_F(EditorTest, AddSetsKeysWithoutConversion) {
    JSONEditor e("settings.json");
    // The empty path stands for the root here, although get_data refuses it.
    e.add("", "1", "z");
    // This reference reaches the editor's own dict, so the later add under "general" is visible
    // through it as well.
    auto& root = e.get_all_data().as_dict();
    EXPECT_EQ(root.items().back().first, Value("z"));
    EXPECT_EQ(e.get_data("z"), Value("1"));
    e.add("general", Value::list({1}), "camera");  // replaces in place, even an object
    EXPECT_EQ(root.at(Value("general")).as_dict().items()[0].first, Value("camera"));
    EXPECT_EQ(e.get_data("general/camera"), Value::list({1}));
    e.add("a", 2, "k");
    EXPECT_EQ(e.get_data("a/k"), Value(2));
    // A missing step in the path is an error; add does not create the objects on the way.
    EXPECT_EQ(parts_of([&] { e.add("missing/x", 1, "k"); }), std::vector<std::string>{"JSON path does not exist"});
    // The path b exists but leads to a list, which takes no keys, so the error is about the type
    // and not about the path.
    EXPECT_THROW(e.add("b", 1, "k"), zv::TypeError);
}

// The IterType given at load turns the JSON arrays into tuples or sets at every depth, also inside
// objects.
TEST_F(EditorTest, ContainerConversionOnLoad) {
    folder.write("t.json", R"({"x": [1, [2, [3]]], "y": {"z": ["a", "a", "b"]}})");
    JSONEditor tuples("t.json", zv::IterType::Tuple);
    Value x = tuples.get_data("x");
    EXPECT_EQ(x, Value::tuple({1, Value::tuple({2, Value::tuple({3})})}));
    EXPECT_TRUE(x[1].is_tuple() && x[1][1].is_tuple());
    tuples.save();
    // Tuples are written as JSON arrays, so the file does not remember the kind. A later load
    // without an IterType gets lists again.
    EXPECT_EQ(zv::JSONEditor("t.json").get_data("x"), Value::list({1, Value::list({2, Value::list({3})})}));

    folder.write("s.json", R"({"y": {"z": ["a", "a", "b"]}})");
    JSONEditor sets("s.json", zv::IterType::Set);
    // Repeated items merge in a set: three array entries become two members.
    EXPECT_EQ(sets.get_data("y/z"), Value::set({"a", "b"}));
    // t.json nests arrays, so an inner set would have to become a member of an outer one. Sets
    // cannot be members, and the constructor throws.
    EXPECT_THROW(JSONEditor("t.json", zv::IterType::Set), zv::TypeError);
}

TEST_F(EditorTest, SaveWritesTheFixedLayoutByteForByte) {
    JSONEditor e("settings.json");
    e.save();
    EXPECT_EQ(folder.read("settings.json"), kSettings);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for (const auto& it : std::filesystem::directory_iterator(folder.path())) entries += it.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(EditorTest, SaveThatCannotWriteLeavesTheOldFile) {
    {
        JSONEditor e("settings.json");
        // update accepts this text and stores a dict with a tuple as key. JSON has no form for
        // such a key, so the error comes only when saving.
        e.update("general/camera/camera_nr", "{(1, 2): 3}");
        EXPECT_THROW(e.save(), zv::TypeError);
        EXPECT_EQ(folder.read("settings.json"), kSettings);
    }
    // A write that fails half-way (disk full, I/O error) reaches the caller; the file is intact.
    struct FailingEditor : JSONEditor {
        FailingEditor() : JSONEditor("settings.json") {}
        // Half the text goes to the sink before the throw, so there is partial output at that
        // moment. It must neither replace settings.json nor stay in the folder.
        void write_file(const zv::platform::FileSink& write, const std::string& text) override {
            write(text.data(), text.size() / 2);
            throw zv::RuntimeError("[Errno 28] No space left on device");
        }
    } failing;
    failing.update("general/camera/camera_nr", "9");
    EXPECT_THROW(failing.save(), zv::RuntimeError);
    EXPECT_EQ(folder.read("settings.json"), kSettings);
    int entries = 0;
    for (const auto& it : std::filesystem::directory_iterator(folder.path())) entries += it.is_regular_file();
    // A leftover half-written temporary would make this count 2.
    EXPECT_EQ(entries, 1);
}

TEST_F(EditorTest, TemporariesOfAKilledSaveGoAtTheNextLoadOrSave) {
    // Temporaries of this file carry its name between two dots at the front. rfind with position 0
    // can match only at the start, so this is a prefix test.
    auto temporaries = [&] {
        int n = 0;
        for (const auto& it : std::filesystem::directory_iterator(folder.path()))
            n += it.path().filename().string().rfind(".settings.json.", 0) == 0;
        return n;
    };
    // A save killed half-way through writing its temporary. The child only writes files.
    auto killed_save = [] {
        // The child must never return into the test runner. It dies in write_file or, should save
        // return, leaves through _exit.
        const pid_t child = ::fork();
        if (child == 0) {
            struct Killed : JSONEditor {
                Killed() : JSONEditor("settings.json") {}
                void write_file(const zv::platform::FileSink& write, const std::string& text) override {
                    // SIGKILL cannot be caught, so no destructor or cleanup runs after this half
                    // write and the temporary stays on disk.
                    write(text.data(), text.size() / 2);
                    ::raise(SIGKILL);
                }
            } killed;
            killed.update("general/camera/camera_nr", "5");
            killed.save();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only death by SIGKILL counts. A child that exits normally or dies by another signal
        // makes the ASSERT_TRUE of the caller fail.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
    ASSERT_TRUE(killed_save());
    EXPECT_EQ(temporaries(), 1);
    EXPECT_EQ(folder.read("settings.json"), kSettings);
    JSONEditor loaded("settings.json");
    EXPECT_EQ(temporaries(), 0);

    ASSERT_TRUE(killed_save());
    // A save under way in this process keeps its temporary while another editor loads.
    std::promise<void> writing, go_on;
    // Two one-shot signals hold the save open: w reports that write_file was reached, and g keeps
    // it there until the test allows it to go on. A second save on this object would throw at
    // set_value.
    struct Slow : JSONEditor {
        Slow(std::promise<void>& w, std::future<void> g) : JSONEditor("settings.json"), w(w), g(std::move(g)) {}
        void write_file(const zv::platform::FileSink& write, const std::string& text) override {
            w.set_value();
            g.wait();
            write(text.data(), text.size());
        }
        std::promise<void>& w;
        std::future<void> g;
    } slow(writing, go_on.get_future());
    // The async policy matters. A deferred task would start only at saving.get(), and the wait for
    // the writing signal below would never end.
    auto saving = std::async(std::launch::async, [&] { slow.save(); });
    // Counting before this signal could miss the temporary, because the other thread may not have
    // created it yet.
    writing.get_future().wait();
    EXPECT_EQ(temporaries(), 1);  // the killed one went when `slow` was loaded
    JSONEditor("settings.json");
    EXPECT_EQ(temporaries(), 1);
    // The release has to come before get(), which waits for the saving thread and also passes on
    // any exception from save.
    go_on.set_value();
    saving.get();
    EXPECT_EQ(temporaries(), 0);
    EXPECT_EQ(folder.read("settings.json"), kSettings);
}

// A save that simply put a new file at the link's name would turn the link into a regular file and
// leave the real one stale. The link must survive and its target must change.
TEST_F(EditorTest, SavingALinkedFileWritesThroughTheLink) {
    std::filesystem::create_directory(folder.path() / "real");
    std::filesystem::rename(folder.path() / "settings.json", folder.path() / "real" / "settings.json");
    // The target is relative, so it is resolved from the folder that holds the link.
    std::filesystem::create_symlink("real/settings.json", folder.path() / "settings.json");
    JSONEditor e("settings.json");
    e.update("general/camera/camera_nr", "3");
    e.save();
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "settings.json"));
    EXPECT_EQ(JSONEditor("settings.json").get_data("general/camera/camera_nr"), Value(3));
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path() / "real")->path().filename(), "settings.json");
}

TEST_F(EditorTest, ConcurrentUseIsSerialised) {
    JSONEditor e("settings.json");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // The threads overwrite one key in no fixed order, so no final value is checked.
                // Each text is a whole number, such as 2042 for t = 2 and i = 42, so the read
                // below finds an int whoever wrote last.
                e.update("general/camera/camera_nr", std::to_string(t * 1000 + i));
                // Each thread has its own key, k0 to k3, in an object that starts empty. Four
                // entries at the end mean that no thread's additions were lost.
                e.add("a", Value(i), "k" + std::to_string(t));
                (void)e.get_data("general/camera/camera_nr").as_int();
                // This saves at i = 0, 100, 200, 300 and 400, which gives 20 saves among the
                // running updates.
                if (i % 100 == 0) e.save();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(e.get_data("a").size(), 4u);
    EXPECT_EQ(JSONEditor("settings.json").get_data("general/camera/camera_w"), Value(640));
}

// The exercises query reads modules/body/mode and uses it as the key of the group to search, so
// changing the mode changes the answer without a reload.
TEST(ConfigEditorQueries, ActivatedTriggersAndStates) {
    zv::test::TempDataFolder folder;
    folder.write("config.json", R"({
        "modules": {"body": {"mode": "no_equipment"}},
        "body_gestures": {
            "extremity_triggers": {
                "t1": {"activated": true}, "t2": {"activated": false}, "t3": {"activated": 1}
            },
            "exercises": {
                "no_equipment": {
                    "walk": {"activated": true, "states": {"w_left": {"activated": true},
                                                          "w_right": {"activated": false}}},
                    "squat": {"activated": false, "states": {"s_down": {"activated": true}}},
                    "jump": {"activated": true, "states": {"j_up": {"activated": true},
                                                          "w_left": {"activated": true, "last": 1}}}
                },
                "equipment": {"curl": {"activated": true, "states": {"c_up": {"activated": true}}}}
            }
        }})");
    zv::ConfigEditor e;
    // t3 holds the number 1 instead of true and still counts as activated.
    EXPECT_EQ(e.get_activated_gesture_names("extremity_triggers"), (std::vector<std::string>{"t1", "t3"}));
    // Both levels must be active. walk gives w_left but not w_right, squat is off and hides its
    // active s_down, and jump gives j_up and a second w_left. The list keeps that duplicate.
    EXPECT_EQ(e.get_activated_gesture_names("exercises"), (std::vector<std::string>{"w_left", "j_up", "w_left"}));
    EXPECT_EQ(e.get_activated_gesture_names(""), e.get_activated_gesture_names("exercises"));
    // The same three hits make only two dict entries. w_left keeps its first place but takes the
    // later value, the one from jump with "last" set to 1.
    Value states = e.get_activated_gestures("exercises");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states.as_dict().items()[0].first, Value("w_left"));
    EXPECT_EQ(states["w_left"]["last"], Value(1));

    // The returned dict holds the editor's own gesture objects, so editing one of them edits the
    // configuration.
    Value triggers = e.get_activated_gestures("extremity_triggers");
    EXPECT_TRUE(triggers["t1"].same_container(e.get_data("body_gestures/extremity_triggers/t1")));

    e.update("modules/body/mode", "equipment");
    EXPECT_EQ(e.get_activated_gesture_names("exercises"), std::vector<std::string>{"c_up"});
    // No group has this name, so the lookup below exercises fails like any other wrong path.
    e.update("modules/body/mode", "nothing");
    EXPECT_EQ(parts_of([&] { e.get_activated_gesture_names("exercises"); }),
              std::vector<std::string>{"JSON path does not exist"});
    e.update("body_gestures/extremity_triggers/t1/activated", "false");
    e.update("body_gestures/extremity_triggers/t3/activated", "false");
    // With nothing activated the answers are an empty list and an empty dict, not an error.
    EXPECT_TRUE(e.get_activated_gesture_names("extremity_triggers").empty());
    EXPECT_EQ(e.get_activated_gestures("extremity_triggers"), Value::dict());
}
