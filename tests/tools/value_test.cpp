/*
 * Pins down how the Python-like value type prints, compares, hashes, shares and converts to a
 * truth value. One table drives the printed forms, while the other tests build nested containers
 * and check them through the public calls. The cases lean on each other: equality across int,
 * float and bool has to agree with hashing, or dictionary keys would split.
 */
#include "scripts/tools/value.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

using zv::Value;

TEST(ValueText, ReprFollowsPython) {
    struct Case {
        // Floats stay positional from 0.0001 up to just below 1e16: 9999999999999998.0 is written
        // out, while 1e16 and 1e-05 take an exponent of at least two digits.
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
    // The handle refers to the same list, so this push is seen through d, whose list grows from 2
    // to 3. The later push into the deep copy leaves it at 3.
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

TEST(ValueModel, EqualityHashingAndTruth) {
    EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
    EXPECT_EQ(Value(true).hash(), Value(1).hash());
    EXPECT_EQ(Value::tuple({1, "a"}).hash(), Value::tuple({1.0, "a"}).hash());
    EXPECT_TRUE(Value::tuple({1, Value::tuple({2})}).is_hashable());
    // Hashability is decided recursively: one list inside a tuple makes the whole tuple
    // unhashable.
    EXPECT_FALSE(Value::tuple({1, Value::list()}).is_hashable());
    EXPECT_THROW(Value::dict().hash(), zv::TypeError);
    EXPECT_EQ(Value::set({1, 2}), Value::set({2, 1}));
    EXPECT_EQ(Value::dict({{"a", 1}, {"b", 2}}), Value::dict({{"b", 2}, {"a", 1}}));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(Value(size_t{3}), Value(3));
    Value d = Value::dict({{1, "int"}});
    d.as_dict().set(Value(1.0), "float");  // 1 and 1.0 are one key, which keeps its first form
    EXPECT_EQ(d.size(), 1u);
    EXPECT_TRUE(d.as_dict().items()[0].first.is_int());

    for (const Value& falsy : {Value(), Value(false), Value(0), Value(0.0), Value(""), Value::list(), Value::tuple(),
                               Value::set(), Value::dict()})
        EXPECT_FALSE(falsy.truthy()) << falsy.repr();
    // A container's truth depends on its size, so a list holding only None is true.
    for (const Value& truthy : {Value(true), Value(-1), Value(0.1), Value(" "), Value::list({Value()})})
        EXPECT_TRUE(truthy.truthy()) << truthy.repr();
    EXPECT_EQ(Value("a'b").str(), "a'b");
    // Inside a list, strings are quoted: double quotes only when the text has an apostrophe and no
    // double quote, otherwise single quotes with any apostrophe escaped.
    EXPECT_EQ(Value::list({"a'b", "c\"d", "e'f\"g", "\n"}).str(), R"(["a'b", 'c"d', 'e\'f"g', '\n'])");
}
