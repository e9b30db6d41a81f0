/*
 * Checks the JSON reader and writer against each other and against fixed expectations. Tables pin
 * the kinds of numbers, the text escapes, the exact layout and the message and place of each
 * fault, while separate cases cover deep nesting and cycles. Generated values then go through
 * json_dumps and json_loads, and must come back equal and produce the same text again.
 */
#include "scripts/tools/json_editors/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "scripts/core/errors.h"

using zv::json_dumps;
using zv::json_loads;
using zv::Value;

TEST(JsonRead, ValuesAndKinds) {
    Value v = json_loads(R"( {"b": [1, 2.5, -0, 1e2, -3E-2, true, false, null], "a": {"x": "y"},
                            "n": [NaN, Infinity, -Infinity], "b": "again"} )");
    // A repeated key keeps its first place and takes the last value.
    ASSERT_EQ(v.as_dict().items()[0].first, Value("b"));
    EXPECT_EQ(v["b"], Value("again"));
    EXPECT_EQ(v.as_dict().items()[1].first, Value("a"));
    // A fraction or an exponent makes a number a float, even when its value is whole: 1e2 and 1.0
    // are floats, while -0 is an int.
    Value w = json_loads("[1, 2.5, -0, 1e2, -3E-2, 1.0, 0.5e+1, 12345678901234]");
    EXPECT_TRUE(w[0].is_int());
    EXPECT_TRUE(w[1].is_float());
    EXPECT_TRUE(w[2].is_int());
    EXPECT_TRUE(w[3].is_float());
    EXPECT_DOUBLE_EQ(w[4].as_float(), -0.03);
    EXPECT_TRUE(w[5].is_float());
    EXPECT_EQ(w[6], Value(5.0));
    EXPECT_EQ(w[7].as_int(), 12345678901234);
    // A float too large for a double becomes infinity and one too small becomes zero; neither is
    // an error. Integers out of range are refused instead.
    Value n = json_loads("[NaN, Infinity, -Infinity, 1e400, -1e400, 1e-400]");
    EXPECT_TRUE(std::isnan(n[0].as_float()));
    EXPECT_EQ(n[1].as_float(), INFINITY);
    EXPECT_EQ(n[2].as_float(), -INFINITY);
    EXPECT_EQ(n[3].as_float(), INFINITY);
    EXPECT_EQ(n[4].as_float(), -INFINITY);
    EXPECT_EQ(n[5].as_float(), 0.0);
    // Exponents beyond any 64-bit integer still read as Python reads them.
    Value far = json_loads("[1e-99999999999999999999, 1e9223372036854775807, -1e99999999999999999999, "
                           "0.001e-9223372036854775808, 123.4e9223372036854775806]");
    // The last two inputs sit at the edge of 64 bits. Adding the two further digits of 123.4 to
    // the exponent 9223372036854775806 would pass the largest value by one, and the leading zeros
    // of 0.001 push the lowest exponent still lower.
    EXPECT_EQ(far[0].as_float(), 0.0);
    EXPECT_EQ(far[1].as_float(), INFINITY);
    EXPECT_EQ(far[2].as_float(), -INFINITY);
    EXPECT_EQ(far[3].as_float(), 0.0);
    EXPECT_EQ(far[4].as_float(), INFINITY);
    Value s = json_loads(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\ud800x")");
    EXPECT_EQ(s.as_text(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80x");
    EXPECT_EQ(json_loads("\"\xC3\xA9\"").as_text(), "\xC3\xA9");
}

TEST(JsonRead, InvalidTextIsValueErrorWithPlace) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Expecting value: line 1 column 1 (char 0)"},
        {"{\n  \"a\" 1}", "Expecting ':' delimiter: line 2 column 7 (char 8)"},
        {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
        {"{'a': 1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
        {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
        {"[1] x", "Extra data: line 1 column 5 (char 4)"},
        {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
        {"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
        {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
        {"\"\\u12g4\"", "Invalid \\uXXXX escape: line 1 column 2 (char 1)"},
        {"01", "Extra data: line 1 column 2 (char 1)"},
        {"nul", "Expecting value: line 1 column 1 (char 0)"},
        {"-", "Expecting value: line 1 column 1 (char 0)"},
        {"99999999999999999999", "Integer out of range: line 1 column 1 (char 0)"},
        {"\"\xC3\xA9\" x", "Extra data: line 1 column 5 (char 4)"},
    };
    for (const auto& c : cases) {
        try {
            // "01" is reported as extra data because 0 is already a complete number. An
            // unterminated string is reported at its opening quote, a bad escape at its backslash.
            json_loads(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const zv::ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
    EXPECT_THROW(json_loads("\"\xFF\""), zv::ValueError);
    // Very deep input has to end in a ValueError and not in an exhausted stack, while 400 levels
    // must still be read.
    EXPECT_THROW(json_loads(std::string(100000, '[')), zv::ValueError);
    EXPECT_NO_THROW(json_loads(std::string(400, '[') + std::string(400, ']')));
}

// Each level is indented by four spaces, keys stay in insertion order (b, a, e), empty containers
// take no inner lines, and no line break follows the last brace.
TEST(JsonWrite, FixedLayout) {
    Value v = Value::dict({{"b", Value::list({1, 2.0, Value::dict(), Value::list()})},
                           {"a", Value::dict({{"x", Value()}, {"y", true}})},
                           {"e", Value::dict()}});
    EXPECT_EQ(json_dumps(v),
              "{\n"
              "    \"b\": [\n"
              "        1,\n"
              "        2.0,\n"
              "        {},\n"
              "        []\n"
              "    ],\n"
              "    \"a\": {\n"
              "        \"x\": null,\n"
              "        \"y\": true\n"
              "    },\n"
              "    \"e\": {}\n"
              "}");
    EXPECT_EQ(json_dumps(Value::dict()), "{}");
    // Tuples and sets have no JSON form of their own and are written as arrays.
    EXPECT_EQ(json_dumps(Value::tuple({1, Value::set({"a"})})), "[\n    1,\n    [\n        \"a\"\n    ]\n]");
}

TEST(JsonWrite, ScalarsTextsAndKeys) {
    // Floats are written with just enough digits to read back as the same double, and whole ones
    // keep ".0" so that they return as floats. The exponent form starts below 0.0001 and at 1e16,
    // as the rows on both sides of each limit show.
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value(0.5), "0.5"},
        {Value(2.0), "2.0"},
        {Value(1e-05), "1e-05"},
        {Value(0.0001), "0.0001"},
        {Value(1e16), "1e+16"},
        {Value(-0.0), "-0.0"},
        {Value(9999999999999998.0), "9999999999999998.0"},
        {Value(1.5e300), "1.5e+300"},
        {Value(0.1 + 0.2), "0.30000000000000004"},
        {Value(NAN), "NaN"},
        {Value(INFINITY), "Infinity"},
        {Value(-INFINITY), "-Infinity"},
        {Value(-7), "-7"},
        {Value(false), "false"},
        {Value("q\"b\\s/\n\r\t\b\f\x01\x7f~"), R"("q\"b\\s/\n\r\t\b\f\u0001\u007f~")"},
        {Value("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), R"("\u00e9\u20ac\ud83d\ude00")"},
        {Value("\xED\xA0\x80"), R"("\ud800")"},
    };
    // The slash is left alone, while 0x7f and everything outside ASCII are escaped. A character
    // beyond 16 bits becomes two escapes, and a lone surrogate is written back as the single
    // escape it came from.
    for (const auto& c : cases) EXPECT_EQ(json_dumps(c.v), c.text) << c.v.repr();

    // Scalar keys are turned into text in their JSON spelling, so a dict with such keys does not
    // read back with the same key kinds.
    Value keys = Value::dict({{7, "a"}, {2.5, "b"}, {true, "c"}, {false, "d"}, {Value(), "e"}, {NAN, "f"}});
    EXPECT_EQ(json_dumps(keys),
              "{\n    \"7\": \"a\",\n    \"2.5\": \"b\",\n    \"true\": \"c\",\n    \"false\": \"d\",\n"
              "    \"null\": \"e\",\n    \"NaN\": \"f\"\n}");
    try {
        json_dumps(Value::dict({{"ok", 1}, {Value::tuple({1, 2}), 3}}));
        ADD_FAILURE();
    } catch (const zv::TypeError& e) {
        EXPECT_EQ(std::string(e.what()), "keys must be str, int, float, bool or None, not tuple");
    }
}

TEST(JsonWrite, RefusesCyclesAndRunawayDepth) {
    Value l = Value::list({1});
    // The list now contains itself, since the pushed value shares its container. The writer must
    // notice this instead of descending forever.
    l.items().push_back(l);
    EXPECT_THROW(json_dumps(l), zv::ValueError);
    l.items().pop_back();  // break the cycle so the list can be freed
    Value deep = Value::list();
    // Each round wraps the previous list in a new one. There is no cycle in the result, so it is
    // the depth alone that is refused.
    for (int i = 0; i < 2000; ++i) deep = Value::list({deep});
    EXPECT_THROW(json_dumps(deep), zv::ValueError);
    // The same value twice (no cycle) is fine.
    Value shared = Value::list({1});
    // A container is a cycle only when it appears inside itself. Refusing every container met
    // before would wrongly reject these two siblings.
    EXPECT_NO_THROW(json_dumps(Value::list({shared, shared})));
}

namespace {

// Builds only kinds that JSON can return unchanged, so tuples and sets are left out. Past depth 3
// the choice shrinks to the six cases without children, which ends the recursion after at most
// four nested containers.
Value random_value(std::mt19937& rng, int depth) {
    int kind = static_cast<int>(rng() % (depth > 3 ? 6 : 8));
    switch (kind) {
        case 0: return Value();
        case 1: return Value(rng() % 2 == 0);
        // The generator yields 32 unsigned bits, so the result runs from -2147483648 to 2147483647
        // and covers both signs.
        case 2: return Value(static_cast<long long>(rng()) - (1LL << 31));
        case 3: {
            // Drawing the exponent evenly spreads the values over all magnitudes. The ends reach
            // subnormal numbers and may overflow to infinity, which still compares equal after
            // reading. NaN cannot arise here, and would never equal itself.
            std::uniform_real_distribution<double> exp(-310, 308);
            double d = std::pow(10.0, exp(rng)) * ((rng() % 2) ? 1 : -1) * (1 + (rng() % 1000) / 1000.0);
            return Value(d);
        }
        case 4:
        case 5: {
            std::string s;
            int n = static_cast<int>(rng() % 8);
            static const char* pieces[] = {"a", "Z", "\"", "\\", "/", "\n", "\x01", " ", "\xC3\xA9",
                                           "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "~"};
            // The 12 must match the number of pieces, or the index could run past the array. Each
            // piece is a whole UTF-8 character, so any sequence of them is valid text.
            for (int i = 0; i < n; ++i) s += pieces[rng() % 12];
            return Value(s);
        }
        case 6: {
            Value::Items items;
            for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i) items.push_back(random_value(rng, depth + 1));
            return Value::list(std::move(items));
        }
        default: {
            Value d = Value::dict();
            // Only ten keys exist, so a key can repeat and replace an earlier value; the dict may
            // end up with fewer than n entries.
            for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i)
                d.as_dict().set(Value("k" + std::to_string(rng() % 10)), random_value(rng, depth + 1));
            return d;
        }
    }
}

}  // namespace

TEST(JsonRoundTrip, GeneratedValuesReadBackEqual) {
    // The fixed seed makes a failing value appear again on the next run of the same build.
    std::mt19937 rng(12345);
    for (int i = 0; i < 2000; ++i) {
        Value v = random_value(rng, 0);
        std::string text = json_dumps(v);
        // The bytes are read as unsigned char because a signed one would make those from 0x80 up
        // negative, and they would pass the check.
        for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
        Value back = json_loads(text);
        ASSERT_EQ(back, v) << text;
        // Writing the value again also pins the order of keys and the written form of the numbers.
        ASSERT_EQ(json_dumps(back), text);
    }
}
