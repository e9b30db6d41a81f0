#pragma once
// JSON text of the data files. The reader turns objects into dicts (file order), arrays into
// lists, numbers into int (no fraction, no exponent) or float, and also accepts NaN, Infinity
// and -Infinity. The writer produces the one fixed layout of every saved data file: 4-space
// indentation, ASCII only, Python-style float text, tuples and sets as arrays, no final line
// break.
#include <string>

#include "scripts/tools/value.h"

namespace zv {

// Nesting deeper than this is refused (ValueError) by the reader and the writer.
inline constexpr int kJsonMaxDepth = 500;

// Invalid text: ValueError whose message ends in "line L column C (char N)".
Value json_loads(const std::string& text);

// TypeError for a dict key that is not text, int, float, bool or none; ValueError for a
// container that holds itself or nesting beyond kJsonMaxDepth. Nothing is produced then.
std::string json_dumps(const Value& value);

// Appends the JSON string literal of `text` (quoted, ASCII-only escapes) to `out`.
void json_append_string(std::string& out, const std::string& text);

// Reads decimal float text ([-+]digits[.digits][e[-+]digits]); out-of-range text reads as
// 0.0 or infinity, as Python's float() does. ValueError for anything else.
double parse_float_text(const char* first, const char* last);

}  // namespace zv
