/*
 * Checks that switching a config value replaces it with the opposite of its truth value, visible
 * through a separately created Config while the file on disk keeps its text. A missing path or an
 * object is refused with an error.
 */
#include "scripts/gesture_event_handlers/edit_config_file.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "tests/support/data_folder.h"

namespace {

TEST(EditConfigFile, FlipsAnyValueToABooleanInMemoryOnly) {
    zv::test::TempDataFolder folder;
    const std::string text =
        R"({"a": {"on": true, "one": 1, "zero": 0, "empty": "", "text": "x", "null": null, "obj": {"k": 1}}})";
    folder.write("config.json", text);
    zv::EditConfigFile edit;
    zv::Config config;
    struct Case {
        const char* path;
        bool after;
    } cases[] = {{"a/on", false}, {"a/one", false}, {"a/zero", true},
                 {"a/empty", true}, {"a/text", false}, {"a/null", true}};
    // The number 1 and the text "x" count as true and become false; 0, the empty text and null
    // become true.
    for (const auto& c : cases) {
        edit.switch_boolean(c.path);
        const zv::Value v = config.get_data(c.path);
        ASSERT_TRUE(v.is_bool()) << c.path;
        EXPECT_EQ(v.as_bool(), c.after) << c.path;
    }
    // The loop left this value false, so a second switch brings back true.
    edit.switch_boolean("a/on");
    EXPECT_TRUE(config.get_data("a/on").as_bool());
    EXPECT_EQ(folder.read("config.json"), text);

    try {
        edit.switch_boolean("a/missing");
        FAIL() << "no error";
    } catch (const zv::KeyError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"JSON path does not exist: ", "a/missing"}));
    }
    EXPECT_THROW(edit.switch_boolean("a/obj"), zv::RuntimeWarning);
    // The refused switch left the object whole.
    EXPECT_EQ(config.get_data("a/obj/k").as_int(), 1);
}

}  // namespace
