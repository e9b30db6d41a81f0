#pragma once
// Values given as text. `literal_eval` reads exactly one literal of the small Python-like
// syntax the data files accept: quoted texts, int and float numbers with an optional sign,
// True/False/None, lists, tuples, dicts and sets. Text that is not an expression at all is a
// SyntaxError; a well-formed expression that is not a literal (a name, a call, an operator) is a
// ValueError; an unhashable dict key or set member is a TypeError. Nesting is limited.
#include <string>

#include "scripts/tools/value.h"

namespace zv {

inline constexpr int kLiteralMaxDepth = 200;

Value literal_eval(const std::string& text);

// The conversion of a value given as text: the text form of `val` alone decides the result
// (literal when it holds "[" or "{", booleans for "true"/"false", float when it holds ".",
// int when all ASCII digits, otherwise the text itself).
Value to_correct_type(const Value& val);

}  // namespace zv
