/*
 * Converts between JSON text and Value trees. json_loads puts a Reader over the text; it checks
 * the encoding of the whole text, then parses by recursive descent, with an index that the parse
 * methods move past what they have read. json_dumps walks a Value with a Writer, which appends to
 * one string and keeps the chain of open containers to detect cycles. Both sides hold nesting to
 * kJsonMaxDepth, which bounds the recursion. Number text that does not fit a double is sorted into
 * zero or infinity by parse_float_text, which the Reader uses for floats.
 */
#include "scripts/tools/json_editors/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/text_chars.h"

namespace zv {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
using text_chars::is_digit;

using text_chars::append_utf8;
using text_chars::hex_value;

// Length of the well-formed UTF-8 sequence at s[i] (surrogates excluded), 0 when malformed.
size_t utf8_length(const std::string& s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    // 0xC0 and 0xC1 could start only overlong forms, and 0xF5 and above would pass U+10FFFF, so
    // they end in the last branch together with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check of its
    // own.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // A value that fits in fewer bytes is an overlong form: E0 80 AF collects 0x2F, which is below
    // 0x800, and is refused.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// Keeps a reference to the text, which must outlive the Reader. The parse methods take i by
// reference: it stands on the first character of the item on entry and just past its last on
// return. White space around an item is skipped by the caller.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    Value parse_document() {
        // Has to run first: parse_string copies bytes from 0x80 up unchanged, and fail counts
        // characters by leaving out continuation bytes. Both rely on well-formed UTF-8.
        check_encoding();
        size_t i = skip_ws(0);
        Value v = parse_value(i, 0);
        i = skip_ws(i);
        // A document is one value. In "1 2" parsing stops after the 1, and the 2 is reported here
        // at char 2.
        if (i != s_.size()) fail("Extra data", i);
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& msg, size_t pos) const {
        // Line, column and offset count characters, not bytes.
        size_t line = 1, col = 1, chars = 0;
        for (size_t k = 0; k < pos && k < s_.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(s_[k]);
            if ((c & 0xC0) == 0x80) continue;
            ++chars;
            if (c == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw ValueError(msg + ": line " + std::to_string(line) + " column " + std::to_string(col) +
                         " (char " + std::to_string(chars) + ")");
    }

    void check_encoding() const {
        for (size_t i = 0; i < s_.size();) {
            size_t n = utf8_length(s_, i);
            if (n == 0) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned char>(s_[i]));
                // The position is a byte offset here, unlike the character count that fail
                // reports.
                throw ValueError("'utf-8' codec can't decode byte " + std::string(buf) + " in position " +
                                 std::to_string(i));
            }
            i += n;
        }
    }

    size_t skip_ws(size_t i) const {
        while (i < s_.size() && is_ws(s_[i])) ++i;
        return i;
    }

    bool starts(size_t i, const char* word) const { return s_.compare(i, std::char_traits<char>::length(word), word) == 0; }

    // depth is the number of containers already open around the value. parse_document passes 0, so
    // the outermost container counts as 1.
    Value parse_value(size_t& i, int depth) {
        if (i >= s_.size()) fail("Expecting value", i);
        char c = s_[i];
        if (c == '"') return Value(parse_string(i));
        if (c == '{') return parse_object(i, depth + 1);
        if (c == '[') return parse_array(i, depth + 1);
        if (c == 'n' && starts(i, "null")) {
            i += 4;
            return Value();
        }
        if (c == 't' && starts(i, "true")) {
            i += 4;
            return Value(true);
        }
        if (c == 'f' && starts(i, "false")) {
            i += 5;
            return Value(false);
        }
        if (c == '-' || is_digit(c)) {
            // parse_number returns false without moving i when no digit follows the minus sign,
            // which lets "-Infinity" reach its own test below.
            if (Value v; parse_number(i, v)) return v;
        }
        if (c == 'N' && starts(i, "NaN")) {
            i += 3;
            return Value(std::numeric_limits<double>::quiet_NaN());
        }
        if (c == 'I' && starts(i, "Infinity")) {
            i += 8;
            return Value(std::numeric_limits<double>::infinity());
        }
        if (c == '-' && starts(i, "-Infinity")) {
            i += 9;
            return Value(-std::numeric_limits<double>::infinity());
        }
        fail("Expecting value", i);
    }

    // -?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?
    bool parse_number(size_t& i, Value& out) {
        size_t p = i;
        if (s_[p] == '-') ++p;
        if (p >= s_.size() || !is_digit(s_[p])) return false;
        // A zero ends the integer part: "012" reads as 0, and the caller then refuses the 1 that
        // is left.
        if (s_[p] == '0') {
            ++p;
        } else {
            while (p < s_.size() && is_digit(s_[p])) ++p;
        }
        bool is_float = false;
        // The point belongs to the number only if a digit follows. "1." gives the int 1 and leaves
        // the point for the caller to refuse.
        if (p + 1 < s_.size() && s_[p] == '.' && is_digit(s_[p + 1])) {
            is_float = true;
            p += 2;
            while (p < s_.size() && is_digit(s_[p])) ++p;
        }
        if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
            // q looks past the e and the sign, and p follows only when a digit is there, so "1e+"
            // stops after the 1.
            size_t q = p + 1;
            if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
            if (q < s_.size() && is_digit(s_[q])) {
                is_float = true;
                p = q;
                while (p < s_.size() && is_digit(s_[p])) ++p;
            }
        }
        const char* first = s_.data() + i;
        const char* last = s_.data() + p;
        if (is_float) {
            out = Value(parse_float_text(first, last));
        } else {
            int64_t n = 0;
            auto res = std::from_chars(first, last, n);
            // The text is already known to be digits with an optional minus, so this failure means
            // a value outside 64 bits, such as 9223372036854775808. It is refused rather than
            // turned into a float.
            if (res.ec != std::errc()) fail("Integer out of range", i);
            out = Value(static_cast<long long>(n));
        }
        i = p;
        return true;
    }

    Value parse_object(size_t& i, int depth) {
        // Checked before the contents are read: 500 nested containers pass, and the 501st stops
        // here before any further recursion.
        if (depth > kJsonMaxDepth) fail("Too deeply nested", i);
        ++i;
        Value obj = Value::dict();
        Dict& d = obj.as_dict();
        i = skip_ws(i);
        if (i < s_.size() && s_[i] == '}') {
            ++i;
            return obj;
        }
        while (true) {
            // Also the place where a trailing comma fails: after the comma in {"a": 1,} the loop
            // comes back here and finds a brace instead of a quote.
            if (i >= s_.size() || s_[i] != '"') fail("Expecting property name enclosed in double quotes", i);
            std::string key = parse_string(i);
            i = skip_ws(i);
            if (i >= s_.size() || s_[i] != ':') fail("Expecting ':' delimiter", i);
            i = skip_ws(i + 1);
            Value v = parse_value(i, depth);
            d.set(Value(std::move(key)), std::move(v));
            i = skip_ws(i);
            if (i < s_.size() && s_[i] == '}') {
                ++i;
                return obj;
            }
            if (i >= s_.size() || s_[i] != ',') fail("Expecting ',' delimiter", i);
            i = skip_ws(i + 1);
        }
    }

    // Shares the depth count with parse_object, so mixed nesting adds up. A trailing comma, as in
    // [1,], fails inside parse_value, which finds the closing bracket where a value must start.
    Value parse_array(size_t& i, int depth) {
        if (depth > kJsonMaxDepth) fail("Too deeply nested", i);
        ++i;
        Value::Items items;
        i = skip_ws(i);
        if (i < s_.size() && s_[i] == ']') {
            ++i;
            return Value::list(std::move(items));
        }
        while (true) {
            items.push_back(parse_value(i, depth));
            i = skip_ws(i);
            if (i < s_.size() && s_[i] == ']') {
                ++i;
                return Value::list(std::move(items));
            }
            if (i >= s_.size() || s_[i] != ',') fail("Expecting ',' delimiter", i);
            i = skip_ws(i + 1);
        }
    }

    // at is the first hex digit, so at - 2 is the backslash that the error points to. Digits shift
    // in four bits at a time: 00e9 gives 0xE9.
    uint32_t parse_hex4(size_t at) {
        if (at + 4 > s_.size()) fail("Invalid \\uXXXX escape", at - 2);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            int h = hex_value(s_[at + k]);
            if (h < 0) fail("Invalid \\uXXXX escape", at - 2);
            v = (v << 4) | static_cast<uint32_t>(h);
        }
        return v;
    }

    std::string parse_string(size_t& i) {
        // Kept for the unterminated-string errors, which point to the opening quote and not to the
        // end of the text.
        size_t begin = i;
        ++i;
        std::string out;
        while (true) {
            if (i >= s_.size()) fail("Unterminated string starting at", begin);
            unsigned char c = static_cast<unsigned char>(s_[i]);
            if (c == '"') {
                ++i;
                return out;
            }
            // c is unsigned, so bytes of multi-byte characters are not mistaken for control
            // characters.
            if (c < 0x20) fail("Invalid control character at", i);
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            if (i + 1 >= s_.size()) fail("Unterminated string starting at", begin);
            char e = s_[i + 1];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp = parse_hex4(i + 2);
                    // Moves past the backslash, the u and the four digits in one go. The continue
                    // below then bypasses the i += 2 meant for two-character escapes.
                    i += 6;
                    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s_.size() && s_[i] == '\\' && s_[i + 1] == 'u') {
                        uint32_t lo = parse_hex4(i + 2);
                        // If the second escape is no low surrogate, i stays in front of it and the
                        // next round reads it as an escape of its own.
                        if (lo >= 0xDC00 && lo <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                            i += 6;
                        }
                    }
                    append_utf8(out, cp);
                    continue;
                }
                default: fail("Invalid \\escape", i);
            }
            i += 2;
        }
    }

    const std::string& s_;
};

// One Writer serves one json_dumps call. After a throw, out holds partial text and path_ still
// lists the open containers, so the object cannot be used again.
class Writer {
public:
    std::string out;

    // level is the number of containers around v. The caller has already written the indentation
    // or the key, so the value starts right at the end of out.
    void write(const Value& v, int level) {
        switch (v.kind()) {
            case Value::Kind::None: out += "null"; return;
            case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
            case Value::Kind::Int: out += std::to_string(v.as_int()); return;
            case Value::Kind::Float: out += float_text(v.as_float()); return;
            case Value::Kind::Text: json_append_string(out, v.as_text()); return;
            case Value::Kind::List:
            case Value::Kind::Tuple: write_array(v, v.items(), level); return;
            case Value::Kind::Set: write_array(v, v.as_set().items(), level); return;
            case Value::Kind::Dict: write_object(v, level); return;
        }
    }

    static std::string float_text(double d) {
        // These bare words are not standard JSON, but parse_value reads the same spellings back.
        if (std::isnan(d)) return "NaN";
        if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
        return float_repr(d);
    }

private:
    // Compares with the containers now open, not with all that were written, so one list may
    // appear twice side by side but not inside itself. The outermost level is 0, so levels 0 to
    // 499 pass.
    void enter(const Value& v, int level) {
        if (level >= kJsonMaxDepth) throw ValueError("Too deeply nested to write");
        for (const Value* p : path_)
            if (p->same_container(v)) throw ValueError("Circular reference detected");
        path_.push_back(&v);
    }

    void newline(int level) {
        out += '\n';
        out.append(static_cast<size_t>(level) * 4, ' ');
    }

    void write_array(const Value& v, const std::vector<Value>& items, int level) {
        // An empty container cannot hold itself, so it skips enter and needs no matching pop_back.
        if (items.empty()) {
            out += "[]";
            return;
        }
        enter(v, level);
        out += '[';
        bool first = true;
        for (const auto& e : items) {
            if (!first) out += ',';
            first = false;
            newline(level + 1);
            write(e, level + 1);
        }
        // Elements sit one level deeper than the brackets, so the closing bracket goes back to the
        // indentation of the container itself.
        newline(level);
        out += ']';
        path_.pop_back();
    }

    void write_object(const Value& v, int level) {
        const Dict& d = v.as_dict();
        if (d.empty()) {
            out += "{}";
            return;
        }
        enter(v, level);
        out += '{';
        bool first = true;
        for (const auto& [k, val] : d) {
            if (!first) out += ',';
            first = false;
            newline(level + 1);
            // JSON names are strings, so other scalar keys are written in quotes. An int key 3
            // becomes "3", which json_loads reads back as text.
            switch (k.kind()) {
                case Value::Kind::Text: json_append_string(out, k.as_text()); break;
                case Value::Kind::Int: out += '"' + std::to_string(k.as_int()) + '"'; break;
                case Value::Kind::Float: out += '"' + float_text(k.as_float()) + '"'; break;
                case Value::Kind::Bool: out += k.as_bool() ? "\"true\"" : "\"false\""; break;
                case Value::Kind::None: out += "\"null\""; break;
                default:
                    throw TypeError(std::string("keys must be str, int, float, bool or None, not ") + k.type_name());
            }
            out += ": ";
            write(val, level + 1);
        }
        newline(level);
        out += '}';
        path_.pop_back();
    }

    std::vector<const Value*> path_;
};

}  // namespace

double parse_float_text(const char* first, const char* last) {
    // std::from_chars accepts a minus sign but no plus sign.
    if (first < last && *first == '+') ++first;
    double d = 0.0;
    auto res = std::from_chars(first, last, d);
    if (res.ec == std::errc() && res.ptr == last) return d;
    // Text left over after a number, as in "1.5x", also ends here, since that leaves no range
    // error.
    if (res.ec != std::errc::result_out_of_range) throw ValueError("could not convert string to float");
    bool neg = *first == '-';
    // Decimal exponent of the first significant digit decides underflow or overflow.
    long long point = -1, first_sig = -1, pos = 0;
    long long exp = 0;
    for (const char* p = first; p < last; ++p) {
        char c = *p;
        if (c == '.') {
            point = pos;
        } else if (c == 'e' || c == 'E') {
            // An exponent beyond 64 bits still only says "tiny" or "huge": saturate it far
            // enough out that adding the digit positions can neither overflow nor flip it.
            constexpr long long kFar = 1LL << 50;
            // std::from_chars leaves exp unchanged on a range error, so its sign is taken from the
            // text. The plus sign is stepped over as above.
            if (std::from_chars(p + 1 + (p[1] == '+'), last, exp).ec == std::errc::result_out_of_range)
                exp = p[1] == '-' ? -kFar : kFar;
            exp = std::clamp(exp, -kFar, kFar);
            break;
        } else if (is_digit(c)) {
            // Positions count digits only, so the point does not shift them.
            if (first_sig < 0 && c != '0') first_sig = pos;
            ++pos;
        }
    }
    if (point < 0) point = pos;
    // "1e-400" has point 1 and first_sig 0: -400 + 1 is negative, so it is zero. "0.001e400" has
    // point 1 and first_sig 3: 400 - 2 is positive, so it is infinity.
    double mag = (first_sig < 0 || exp + (point - first_sig) < 0) ? 0.0 : std::numeric_limits<double>::infinity();
    return neg ? -mag : mag;
}

Value json_loads(const std::string& text) { return Reader(text).parse_document(); }

std::string json_dumps(const Value& value) {
    Writer w;
    w.write(value, 0);
    // out is a member, so a plain return would copy the whole text.
    return std::move(w.out);
}

// Each round decodes one code point, or takes one byte when that fails, and writes it as plain
// ASCII or as an escape.
void json_append_string(std::string& out, const std::string& text) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else {
            // Lenient decoding: 3-byte surrogates pass through; a stray byte stands for itself.
            size_t n = 0;
            if (c >= 0xC0 && c < 0xE0) n = 2;
            else if (c >= 0xE0 && c < 0xF0) n = 3;
            else if (c >= 0xF0 && c < 0xF8) n = 4;
            // n is still 0 for a stray continuation byte, so ok is false and no further byte is
            // read.
            bool ok = n > 0 && i + n <= text.size();
            for (size_t k = 1; ok && k < n; ++k)
                ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (ok) {
                cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
                for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
                i += n;
            } else {
                cp = c;
                i += 1;
            }
        }
        switch (cp) {
            // continue here goes on with the for loop, so the tests after the switch see only
            // characters without a short escape.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp <= 0x7E) {
            out += static_cast<char>(cp);
            continue;
        }
        char buf[16];
        if (cp >= 0x10000) {
            uint32_t v = cp - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
        }
        out += buf;
    }
    out += '"';
}

}  // namespace zv
