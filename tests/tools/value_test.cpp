#include "scripts/tools/value.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

using zv::Value;

TEST(ValueText, ReprFollowsPython) {
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value(), "None"},
        {Value(true), "True"},
        {Value(0.5), "0.5"},
        {Value(2.0), "2.0"},
        {Value(1e-05), "1e-05"},
        {Value(1e16), "1e+16"},
        {Value(-0.0), "-0.0"},
        {Value(9999999999999998.0), "9999999999999998.0"},
        {Value(1.5e300), "1.5e+300"},
        {Value(0.0001), "0.0001"},
        {Value::tuple({1}), "(1,)"},
        {Value::set(), "set()"},
        {Value::dict({{"a", 1}}), "{'a': 1}"},
        {Value::list({"it's", Value()}), "[\"it's\", None]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.repr(), c.text);
}

TEST(ValueModel, ContainersAreSharedUntilDeepCopied) {
    Value d = Value::dict({{"k", Value::list({1, 2})}});
    Value handle = d["k"];
    handle.items().push_back(3);
    EXPECT_EQ(d["k"].size(), 3u);
    Value copy = d.deep_copy();
    copy["k"].items().push_back(4);
    EXPECT_EQ(d["k"].size(), 3u);
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value::list({1}), Value::tuple({1}));
    EXPECT_THROW(d["missing"], zv::KeyError);
    EXPECT_THROW(Value::set({Value::list()}), zv::TypeError);
}
