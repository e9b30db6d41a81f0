/*
 * Checks how KeywordArgs::bind matches a dict of keyword arguments against a parameter table:
 * defaults filled in, given values kept, bad calls refused with Python's wording. The tests share
 * one constant table, and the refusals go through a helper that turns the TypeError into its text.
 */
#include "scripts/core/keyword_args.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

namespace zv {
namespace {

// A nullopt default makes gesture_type required, while Value() is a real default, None, so
// active_level may be left out.
const ParamTable kTable{
    {"gesture_type", kw::Text, std::nullopt},
    {"additional_bodypart_types", kw::Collection, Value::set()},
    {"active_level", kw::Int | kw::None, Value()},
};

// Only a TypeError is turned into text; an error of another kind escapes and fails the test.
std::string error_of(const Value& args, const ParamTable& table = kTable) {
    try {
        KeywordArgs::bind("ClickPressEvent.__init__", table, args);
    } catch (const TypeError& e) {
        return e.what();
    }
    return "no error";
}

TEST(KeywordArgs, FillsDefaultsAndKeepsGivenValues) {
    auto a = KeywordArgs::bind("E", kTable,
                               Value::dict({{"active_level", 2}, {"gesture_type", "index_pinch"}}));
    EXPECT_EQ(a.get("gesture_type"), Value("index_pinch"));
    EXPECT_EQ(a.get("active_level"), Value(2));
    EXPECT_TRUE(a.given("active_level"));
    EXPECT_FALSE(a.given("additional_bodypart_types"));
    EXPECT_TRUE(a.get("additional_bodypart_types").is_set());
    EXPECT_THROW(a.get("nope"), KeyError);
}

TEST(KeywordArgs, DefaultsAreFreshPerBinding) {
    auto a = KeywordArgs::bind("E", kTable, Value::dict({{"gesture_type", "x"}}));
    Value s = a.get("additional_bodypart_types");
    // Changed in place: a default set shared between bindings would show "off_hand" in b.
    s.as_set().add(Value("off_hand"));
    auto b = KeywordArgs::bind("E", kTable, Value::dict({{"gesture_type", "x"}}));
    EXPECT_TRUE(b.get("additional_bodypart_types").as_set().empty());
}

TEST(KeywordArgs, RefusesBadCalls) {
    EXPECT_EQ(error_of(Value::dict({{"gesture_type", "x"}, {"frames", 3}})),
              "ClickPressEvent.__init__() got an unexpected keyword argument 'frames'");
    EXPECT_EQ(error_of(Value::dict()),
              "ClickPressEvent.__init__() missing 1 required positional argument: 'gesture_type'");
    // None in place of the dict counts as no arguments, so both names are reported missing.
    EXPECT_EQ(error_of(Value(), ParamTable{{"a", kw::Int, {}}, {"b", kw::Int, {}}}),
              "ClickPressEvent.__init__() missing 2 required positional arguments: 'a' and 'b'");
    EXPECT_EQ(error_of(Value::dict({{"gesture_type", 3}})),
              "ClickPressEvent.__init__() argument 'gesture_type' must be str, not int");
    EXPECT_EQ(error_of(Value::dict({{"gesture_type", "x"}, {"active_level", 1.5}})),
              "ClickPressEvent.__init__() argument 'active_level' must be None or int, not float");
    // The kind of the argument is refused before the missing gesture_type is.
    EXPECT_EQ(error_of(Value::list({})),
              "ClickPressEvent.__init__() argument after ** must be a mapping, not list");
}

}  // namespace
}  // namespace zv
