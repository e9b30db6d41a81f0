/*
 * Checks how an error's message is assembled from its parts and how error_text labels exceptions.
 * A colon and space go between two parts only where the text does not already join up through a
 * space, punctuation or quote at the seam; empty parts add nothing.
 */
#include "scripts/core/errors.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(Errors, PartsAreJoinedReadably) {
    struct Case {
        std::vector<std::string> parts;
        const char* shown;
    } cases[] = {
        {{"Could not read the frame", "reading frame unsuccessful"},
         "Could not read the frame: reading frame unsuccessful"},
        {{"hand", " module not found. Attempt to add a gesture ", "x", " to invalid module"},
         "hand module not found. Attempt to add a gesture x to invalid module"},
        {{"Attempt to get an undefined event :", "NoSuchEvent"}, "Attempt to get an undefined event : NoSuchEvent"},
        {{"JSON path does not exist: ", "a/b"}, "JSON path does not exist: a/b"},
        {{"invalid spacing level: ", "3", ". Available levels are 0 - ", "2"},
         "invalid spacing level: 3. Available levels are 0 - 2"},
        {{"output \"", "features", "\" has 40 channels"}, "output \"features\" has 40 channels"},
        {{"only", ""}, "only"},
        {{"", "only"}, "only"},
    };
    for (const auto& c : cases) {
        const RuntimeError e{std::vector<std::string>(c.parts)};
        EXPECT_STREQ(e.what(), c.shown);
        // The parts stay available exactly as given, including empty ones that the message leaves
        // out.
        EXPECT_EQ(e.parts(), c.parts);
    }
    EXPECT_EQ(error_text(KeyError({"a", "b"})), "KeyError: a: b");
    // A standard exception gets the general label instead of its own type name.
    EXPECT_EQ(error_text(std::runtime_error("plain")), "Exception: plain");
}

}  // namespace
}  // namespace zv
