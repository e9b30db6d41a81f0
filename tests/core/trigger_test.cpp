/*
 * Checks the arguments a trigger passes to its handler function and the matching of the two before
 * a call is made. The first tests cover the argument list: the kind each value keeps, its
 * conversions and its Python-like text. The others compare call shapes, given as kinds of
 * argument, with function signatures, first one pair at a time and then for a trigger that is
 * called in more than one form.
 */
#include "scripts/core/trigger.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

namespace zv {
namespace {

TEST(TriggerArgs, KeepKindsAndPrintLikePython) {
    FingertipMap tips{{"dom_hand", {{0.25, 0.5, "index_tip"}}}, {"off_hand", {}}};
    TriggerArgs args{nullptr, true, 2, 0.5, "dom_hand", TriggerPoint{0.1, 0.2},
                     std::vector<std::string>{"ctrl", "c"}, tips};
    EXPECT_EQ(args.repr(),
              "(None, True, 2, 0.5, 'dom_hand', (0.1, 0.2), ['ctrl', 'c'], "
              "{'dom_hand': {(0.25, 0.5, 'index_tip')}, 'off_hand': set()})");
    EXPECT_EQ(args[1].kind(), arg::Bool);  // a text literal never decays to bool
    EXPECT_EQ(args[4].kind(), arg::Text);
    EXPECT_EQ(args[2].as_number(), 2.0);
    EXPECT_EQ(args[7].as_fingertips(), tips);
    // Reading a value as another kind throws instead of converting, though the integer 2 above
    // does read as the number 2.0.
    EXPECT_THROW(args[4].as_number(), TypeError);
    EXPECT_THROW(args.at(8), IndexError);
    // has() is false both for a None argument, as at index 0, and for an index past the eight
    // arguments.
    EXPECT_FALSE(args.has(0));
    EXPECT_TRUE(args.has(1));
    EXPECT_FALSE(args.has(9));
    EXPECT_EQ(TriggerArgs{1.5}.repr(), "(1.5,)");
    EXPECT_EQ(TriggerArgs{}.repr(), "()");
}

TEST(TriggerArgs, FingertipsFormASet) {
    FingertipSet tips{{0.1, 0.2, "index_tip"}, {0.1, 0.2, "index_tip"}};
    EXPECT_EQ(tips.size(), 1u);
}

struct AcceptCase {
    const char* what;
    Signature signature;
    CallShape call;
    bool accepted;
};

TEST(Signature, AcceptsCallShapes) {
    const Signature none{};
    const Signature speed{{{arg::Number}}};
    // The flag true lets a call leave the parameter out; kinds joined with | are alternatives for
    // one argument.
    const Signature optional_point{{{arg::None | arg::Point, true}}};
    const Signature role_gesture_time{{{arg::Text}, {arg::Text}, {arg::Number}}};
    // No fixed parameters; the second member is the kind that any number of further arguments must
    // have.
    const Signature chord{{}, arg::Text};
    const AcceptCase cases[] = {
        {"no args to no params", none, {}, true},
        {"an arg to no params", none, {{arg::Number}}, false},
        {"number to number", speed, {{arg::Number}}, true},
        {"missing required", speed, {}, false},
        {"text to number", speed, {{arg::Text}}, false},
        {"none|point to none|point", optional_point, {{arg::None | arg::Point}}, true},
        {"optional left out", optional_point, {}, true},
        {"point where only none may come", Signature{{{arg::None, true}}}, {{arg::Point}}, false},
        {"none|point to point only", Signature{{{arg::Point}}}, {{arg::None | arg::Point}}, false},
        {"three in order", role_gesture_time, {{arg::Text, arg::Text, arg::Number}}, true},
        {"two of three", role_gesture_time, {{arg::Text, arg::Text}}, false},
        {"variadic texts", chord, {{arg::Text, arg::Text, arg::Text}}, true},
        {"variadic takes none", chord, {}, true},
        {"variadic refuses numbers", chord, {{arg::Number}}, false},
        {"too many", speed, {{arg::Number, arg::Number}}, false},
    };
    // A parameter must take every kind its argument may turn out to be: None or Point fits a None
    // or Point parameter, but is refused where only Point is taken.
    for (const auto& c : cases) EXPECT_EQ(c.signature.accepts(c.call), c.accepted) << c.what;
}

TEST(CheckTriggerCall, RefusesAnyCallFormTheFunctionCannotTake) {
    // The level trigger is called with a number and, at removal, with nothing.
    TriggerSpec level{"level_change", {{{arg::Number}}, {{}}}, true};
    // One optional parameter serves both call forms: the number fills it, and the call at removal
    // leaves it out.
    HandlerFunc takes_optional_level{[](const TriggerArgs&) {}, {{{arg::Number | arg::None, true}}},
                                     "AreaOfInterest.update_spacing_level"};
    EXPECT_NO_THROW(check_trigger_call("PalmHeightChangeEvent", level, takes_optional_level));

    // This fits the empty call but not the one with a number, and a single form that does not fit
    // is enough for a refusal.
    HandlerFunc takes_nothing{[](const TriggerArgs&) {}, {}, "Keyboard.copy"};
    try {
        check_trigger_call("PalmHeightChangeEvent", level, takes_nothing);
        FAIL() << "accepted a function without parameters";
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(),
                     "PalmHeightChangeEvent calls its trigger 'level_change' with (number), but "
                     "Keyboard.copy takes ()");
    }
}

}  // namespace
}  // namespace zv
