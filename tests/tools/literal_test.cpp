/*
 * Checks to_correct_type(), which turns a Value into the type its text spells, against tables of
 * expected results and errors, and then feeds it and the JSON reader hostile input. The tests
 * reach it directly or through error_of(), which reduces the outcome to an Err, so that one table
 * can mix successes and the three error classes. The last two tests are about survival: deep
 * nesting has to end in a SyntaxError, and random text in a value or a known error.
 */
#include "scripts/tools/json_editors/literal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_text.h"

using zv::to_correct_type;
using zv::Value;

namespace {

// One enumerator for each exception class the tests tell apart, with None for a normal return.
enum class Err { None, Syntax, Value, Type };

// The std::string(count, char) constructor repeats a single character only; this repeats longer
// pieces such as "2**". Zero or negative times give an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Stores the result in *out only on success: when the conversion throws, the assignment is not
// reached and *out keeps its old value. An exception of another class passes through and fails the
// test that called.
Err error_of(const Value& given, Value* out) {
    try {
        *out = to_correct_type(given);
        return Err::None;
    } catch (const zv::SyntaxError&) {
        return Err::Syntax;
    } catch (const zv::ValueError&) {
        return Err::Value;
    } catch (const zv::TypeError&) {
        return Err::Type;
    }
}

}  // namespace

TEST(ToCorrectType, ConversionTable) {
    // The rows expect text without brackets to become a number only in plain forms: "-5.0" is a
    // Float, but "-5" and "1e5", which have no dot, stay Text. Values that are not text are
    // expected to act like their printed form: 0.00001 gives the Text "1e-05", and the tuple (1,
    // 2) gives Text, while a tuple holding a list comes back as a Tuple.
    struct Case {
        Value given;
        Value want;
        Value::Kind kind;
    } cases[] = {
        {"1", 1, Value::Kind::Int},
        {"007", 7, Value::Kind::Int},
        {"1.5", 1.5, Value::Kind::Float},
        {"-5", "-5", Value::Kind::Text},
        {"-5.0", -5.0, Value::Kind::Float},
        {" 2.5e3\n", 2500.0, Value::Kind::Float},
        {".5", 0.5, Value::Kind::Float},
        {"1e5", "1e5", Value::Kind::Text},
        {"true", true, Value::Kind::Bool},
        {"false", false, Value::Kind::Bool},
        {"True", "True", Value::Kind::Text},
        {"", "", Value::Kind::Text},
        {"no_equipment", "no_equipment", Value::Kind::Text},
        {"[1, 2]", Value::list({1, 2}), Value::Kind::List},
        {"{'a': 1}", Value::dict({{"a", 1}}), Value::Kind::Dict},
        {"{1, 2}", Value::set({1, 2}), Value::Kind::Set},
        {"{}", Value::dict(), Value::Kind::Dict},
        {"[(1, 2)]", Value::list({Value::tuple({1, 2})}), Value::Kind::List},
        {"'press [enter]'", "press [enter]", Value::Kind::Text},
        {"[-1, +2.5, - 3, 1e-3, True, None, (), (1,), 'a' \"b\"]",
         Value::list({-1, 2.5, -3, 0.001, true, Value(), Value::tuple(), Value::tuple({1}), "ab"}),
         Value::Kind::List},
        {"[1, 2,]  \n", Value::list({1, 2}), Value::Kind::List},
        {"[1], 2", Value::tuple({Value::list({1}), 2}), Value::Kind::Tuple},
        {"['\\n\\t\\x41\\u00e9\\'', \"it's\"]", Value::list({"\n\tA\xC3\xA9'", "it's"}), Value::Kind::List},
        {"[-(1), 0, 00, 1E+2]", Value::list({-1, 0, 0, 100.0}), Value::Kind::List},
        {"[1e-99999999999999999999, 1e9223372036854775807]", Value::list({0.0, INFINITY}), Value::Kind::List},
        {"{(1, 2): [3]}", Value::dict({{Value::tuple({1, 2}), Value::list({3})}}), Value::Kind::Dict},
        {3, 3, Value::Kind::Int},
        {0.5, 0.5, Value::Kind::Float},
        {0.00001, "1e-05", Value::Kind::Text},
        {true, "True", Value::Kind::Text},
        {Value(), "None", Value::Kind::Text},
        {-4, "-4", Value::Kind::Text},
        {Value::tuple({1, 2}), "(1, 2)", Value::Kind::Text},
        {Value::tuple({1, Value::list({2})}), Value::tuple({1, Value::list({2})}), Value::Kind::Tuple},
        {Value::set(), "set()", Value::Kind::Text},
        {Value::dict({{"k", Value::set({"x"})}, {"t", "it's \"q\""}}),
         Value::dict({{"k", Value::set({"x"})}, {"t", "it's \"q\""}}), Value::Kind::Dict},
    };
    for (const auto& c : cases) {
        Value got;
        // An unexpected error ends the test here, because got would still be a default Value and
        // the two checks below would mean nothing.
        ASSERT_EQ(error_of(c.given, &got), Err::None) << c.given.repr();
        EXPECT_EQ(got, c.want) << c.given.repr();
        // The kind is checked on its own, so a row does not depend on how operator== treats values
        // of different kinds.
        EXPECT_EQ(got.kind(), c.kind) << c.given.repr();
    }
}

// The rows separate three failures: text that cannot be parsed (Syntax), text that parses but is
// no literal or does not fit, such as a call or a 20-digit integer (Value), and a list used as a
// set item or dict key (Type).
TEST(ToCorrectType, ErrorKinds) {
    struct Case {
        const char* text;
        Err err;
    } cases[] = {
        {"version 1.0", Err::Value},
        {"1.2.3", Err::Value},
        {".", Err::Value},
        {"[true, false]", Err::Value},
        {"[x]", Err::Value},
        {"[f(1)]", Err::Value},
        {"[1 + 2]", Err::Value},
        {"[--1]", Err::Value},
        {"[-True]", Err::Value},
        {"[x for x in y]", Err::Value},
        {"[a.b, c[1:2]]", Err::Value},
        {"{**a}", Err::Value},
        {"[b'x']", Err::Value},
        {"[99999999999999999999]", Err::Value},
        {"[1, 2", Err::Syntax},
        {" [1]", Err::Syntax},
        {"[1]]", Err::Syntax},
        {"[007]", Err::Syntax},
        {"[1 2]", Err::Syntax},
        {"[0x10]", Err::Syntax},
        {"['abc]", Err::Syntax},
        {"[1] # note", Err::Syntax},
        {"[if]", Err::Syntax},
        {"{1: }", Err::Syntax},
        {"{[1]: 2}", Err::Type},
        {"{[1], 2}", Err::Type},
        {"{(1, [2]): 3}", Err::Type},
        {"{[1]: x}", Err::Value},  // the value is read before the pair is stored
        {"{[1]: 2, 3: x}", Err::Type},
    };
    for (const auto& c : cases) {
        Value got;
        EXPECT_EQ(error_of(Value(c.text), &got), c.err) << c.text;
    }
    // A list handed in comes back as an equal, separate list.
    Value mine = Value::list({1, 2});
    Value got = to_correct_type(mine);
    EXPECT_EQ(got, mine);
    // If the result shared its items with the argument, this push would make got.size() 3.
    mine.items().push_back(3);
    EXPECT_EQ(got.size(), 2u);
}

TEST(ToCorrectType, NestingIsLimitedNotFatal) {
    // One hundred levels are still within the limit and have to parse.
    std::string ok = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(to_correct_type(Value(ok)));
    // Each string drives a different kind of recursion: open lists, closed lists, a chain of minus
    // signs, parentheses and a chain of powers. A parser that recursed without a limit could
    // exhaust the stack on them, which no catch clause can handle.
    for (const std::string& deep : {std::string(100000, '['), std::string(100000, '[') + std::string(100000, ']'),
                                    "[" + std::string(100000, '-') + "1]", "[" + std::string(50000, '(') + "1",
                                    "[" + repeated("2**", 20000) + "2]"}) {
        EXPECT_THROW(to_correct_type(Value(deep)), zv::SyntaxError);
    }
}

// Random, truncated and deeply nested inputs: every outcome is a value or one of our errors.
TEST(ParserFuzz, RandomInputsNeverCrash) {
    // The fixed seed makes the inputs the same on every run, so a failure can be repeated.
    std::mt19937 rng(2024);
    // The last two bytes are one UTF-8 character, but they are picked separately, so broken
    // sequences occur too.
    const std::string alphabet = "[]{}(),:'\"\\ -+.e0123456789aTrueFalseNonex\n\t\xC3\xA9";
    const std::vector<std::string> seeds = {
        R"({"a": [1, 2.5, {"b": null}], "c": "t\u00e9xt", "d": [true, false, NaN, -Infinity]})",
        "[1, (2, 3), {'k': {4, 5}}, 'it\\'s', -6.0e-3, None, True]",
        "{(1, 'a'): [[], {}, ()], 2: {3: {4: [5,]}}}",
    };
    for (int run = 0; run < 3000; ++run) {
        std::string input;
        switch (rng() % 4) {
            case 0: {
                // n lies between 0 and 63, so empty input is covered.
                for (int i = 0, n = static_cast<int>(rng() % 64); i < n; ++i) input += alphabet[rng() % alphabet.size()];
                break;
            }
            case 1: {
                const std::string& s = seeds[rng() % seeds.size()];
                // The + 1 lets the cut fall at the very end, so the results range from an empty
                // string to the whole seed.
                input = s.substr(0, rng() % (s.size() + 1));
                break;
            }
            case 2: {
                input = seeds[rng() % seeds.size()];
                // The seeds are not empty, so the modulo is valid. The three positions may
                // coincide.
                for (int i = 0; i < 3; ++i) input[rng() % input.size()] = alphabet[rng() % alphabet.size()];
                break;
            }
            default: {
                // Up to 2999 openings, left unclosed.
                int depth = static_cast<int>(rng() % 3000);
                const char* open = (rng() % 2) ? "[" : "{\"k\": ";
                for (int i = 0; i < depth; ++i) input += open;
                if (rng() % 2) input += "1";
                break;
            }
        }
        for (int which = 0; which < 2; ++which) {
            // The empty handlers accept the three known error classes; any other exception escapes
            // and fails the test.
            try {
                if (which == 0) {
                    zv::Value v = zv::json_loads(input);
                    zv::json_dumps(v);
                } else {
                    to_correct_type(Value(input));
                }
            } catch (const zv::ValueError&) {
            } catch (const zv::SyntaxError&) {
            } catch (const zv::TypeError&) {
            }
        }
    }
}
