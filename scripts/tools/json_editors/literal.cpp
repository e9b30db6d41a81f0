/*
 * Turns text into a Value by Python's rules for literals, without evaluating anything.
 * literal_eval runs a Parser that pulls one token at a time and descends through the expression
 * grammar down to atoms. Names, calls and operators are parsed as well, but yield a Node without a
 * value and record an error in deferred_. That error is thrown after the whole text has parsed, so
 * a SyntaxError wins over it. to_correct_type is the looser entry: it looks at which characters a
 * text holds and picks literal_eval, a boolean, a float, an integer or the text itself.
 */
#include "scripts/tools/json_editors/literal.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <variant>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/text_chars.h"
#include "scripts/tools/json_editors/json_text.h"

namespace zv {

namespace {

using text_chars::is_digit;
// ASCII letters only. Any other letter outside a string matches no token in next and is a syntax
// error.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

using text_chars::append_utf8;
using text_chars::hex_value;

// Newline occurs only outside brackets, since skip_space swallows line breaks inside them.
enum class T { End, Newline, Number, String, Name, Op };

// A token with literal false is still correct syntax. It leads to the ValueError at the end of
// run, not to a SyntaxError on the spot.
struct Token {
    T type = T::End;
    std::string text;    // operator or name text
    Value value;         // number or string value
    bool literal = true; // false for a number that cannot be held, a prefixed string
};

// Result of parsing one expression: the value when it is a literal.
struct Node {
    // Empty means valid syntax but no literal. Code that returns such a Node must have recorded an
    // error through not_literal or defer, because run reads the value without a check when
    // deferred_ is empty.
    std::optional<Value> value;
    bool number_constant = false;  // a bare int/float constant (a sign may apply to it)
    // Set for a bare identifier. arguments uses it to accept f(a=1) and to refuse f(a.b=1).
    bool name = false;
};

// tok_ is the current token and the only lookahead. A grammar method starts with tok_ on its first
// token and leaves it on the first token after its construct. An object is good for one run.
class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    Value run() {
        // Python takes blanks at the start of a line as an indent, so " [1]" is refused while "[1]
        // " is accepted.
        if (!s_.empty() && (s_[0] == ' ' || s_[0] == '\t' || s_[0] == '\f')) syntax("unexpected indent");
        next();
        Node n = testlist(false);
        while (tok_.type == T::Newline) next();
        // Catches what follows a complete expression, such as the 2 in "1 2".
        if (tok_.type != T::End) syntax("invalid syntax");
        // Reached only when the syntax is correct. The visitor throws the stored object by its own
        // type, so callers can tell ValueError from TypeError.
        if (deferred_) std::visit([](auto& e) { throw e; }, *deferred_);
        return *n.value;
    }

private:
    // ---- errors ----
    [[noreturn]] void syntax(const std::string& msg) { throw SyntaxError(msg); }
    // Records instead of throwing, so that parsing goes on and can still find a syntax error. The
    // first recorded error is kept.
    void not_literal() {
        if (!deferred_) deferred_ = ValueError("malformed node or string");
    }
    void defer(const TypeError& e) {
        if (!deferred_) deferred_ = e;
    }

    // ---- tokens ----
    void skip_space() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\f') {
                ++pos_;
            } else if ((c == '\n' || c == '\r') && brackets_ > 0) {
                // A line break inside brackets is plain white space. Outside them it stays for
                // next, which makes a Newline token of it.
                ++pos_;
            } else if (c == '\\' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
                // A backslash right before a line feed joins the two lines, inside or outside
                // brackets.
                pos_ += 2;
            } else {
                break;
            }
        }
    }

    // brackets_ changes as soon as a bracket becomes the current token, before the parser acts on
    // it. The white space after "(" is therefore already skipped by the inside rule, and a line
    // break after the last ")" becomes a Newline token.
    void next() {
        skip_space();
        tok_ = Token();
        if (pos_ >= s_.size()) {
            if (brackets_ > 0) syntax("unexpected EOF while parsing");
            tok_.type = T::End;
            return;
        }
        char c = s_[pos_];
        if (c == '\n' || c == '\r') {
            ++pos_;
            tok_.type = T::Newline;
            return;
        }
        if (c == '\'' || c == '"') {
            tok_.type = T::String;
            tok_.value = Value(read_string());
            return;
        }
        // ".5" is a number, while a point without a digit after it goes on to the operator table.
        if (is_digit(c) || (c == '.' && pos_ + 1 < s_.size() && is_digit(s_[pos_ + 1]))) {
            read_number();
            return;
        }
        if (is_name_start(c)) {
            size_t b = pos_;
            while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
            tok_.type = T::Name;
            tok_.text = s_.substr(b, pos_ - b);
            if (pos_ < s_.size() && (s_[pos_] == '\'' || s_[pos_] == '"')) {
                // A prefixed text (raw, bytes, formatted...): valid, but not one we accept.
                static const char* prefixes[] = {"r", "u", "b", "f", "rb", "br", "fr", "rf"};
                std::string lower;
                // Setting bit 0x20 lowers ASCII letters. Digits keep their value and an underscore
                // becomes 0x7F, so neither can turn into a prefix letter.
                for (char ch : tok_.text) lower += static_cast<char>(ch | 0x20);
                bool known = false;
                for (const char* p : prefixes) known = known || lower == p;
                if (!known) syntax("invalid syntax");
                // Called to move pos_ past the string. The content is dropped because the token is
                // no literal.
                read_string();
                tok_.type = T::String;
                tok_.literal = false;
            }
            return;
        }
        // The first match wins, so longer operators must stand before their own beginnings. With
        // "*" ahead of "**" a power sign would be read as two tokens.
        static const char* ops[] = {"**=", "//=", ">>=", "<<=", "...", "**", "//", "<<", ">>", "<=", ">=", "==",
                                    "!=", "->", ":=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "@=",
                                    "(", ")", "[", "]", "{", "}", ",", ":", ".", ";", "+", "-", "*", "/",
                                    "%", "&", "|", "^", "~", "<", ">", "=", "@"};
        for (const char* op : ops) {
            size_t n = std::char_traits<char>::length(op);
            if (s_.compare(pos_, n, op) == 0) {
                tok_.type = T::Op;
                tok_.text = op;
                pos_ += n;
                if (n == 1 && (c == '(' || c == '[' || c == '{')) {
                    // Stops deep nesting before the parser recurses into the new bracket. Only the
                    // number of brackets is tracked; a wrong pair such as "(]" is refused by the
                    // grammar methods.
                    if (++brackets_ > kLiteralMaxDepth) syntax("too many nested parentheses");
                } else if (n == 1 && (c == ')' || c == ']' || c == '}')) {
                    if (brackets_ == 0) syntax(std::string("unmatched '") + c + "'");
                    --brackets_;
                }
                return;
            }
        }
        syntax("invalid syntax");
    }

    // Starts on the opening quote and ends just past the closing quote of the same kind; the other
    // kind is ordinary text.
    std::string read_string() {
        char q = s_[pos_++];
        std::string out;
        while (true) {
            if (pos_ >= s_.size() || s_[pos_] == '\n' || s_[pos_] == '\r') syntax("unterminated string literal");
            char c = s_[pos_];
            if (c == q) {
                ++pos_;
                return out;
            }
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= s_.size()) syntax("unterminated string literal");
            char e = s_[pos_ + 1];
            // Both characters of the escape are consumed here, so read_hex and the octal case
            // begin at the next digit.
            pos_ += 2;
            switch (e) {
                case '\n': break;
                case '\\': out += '\\'; break;
                case '\'': out += '\''; break;
                case '"': out += '"'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'v': out += '\v'; break;
                // The digits name a code point, not a raw byte: \xe9 is passed on as U+00E9.
                case 'x': append_utf8(out, read_hex(2)); break;
                case 'u': append_utf8(out, read_hex(4)); break;
                case 'U': {
                    uint32_t cp = read_hex(8);
                    // Eight digits can reach 0xFFFFFFFF, so the Unicode limit is tested before
                    // encoding.
                    if (cp > 0x10FFFF) syntax("(unicode error) illegal Unicode character");
                    append_utf8(out, cp);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        uint32_t v = static_cast<uint32_t>(e - '0');
                        // Takes up to two more octal digits, three in all. \101 gives 1, then 8,
                        // then 65, the letter A.
                        for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
                            v = v * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
                        append_utf8(out, v);
                    } else {
                        // Unknown escapes keep their backslash.
                        out += '\\';
                        // Steps back onto the character after the backslash, which the next round
                        // reads as ordinary text, so \d gives both characters.
                        --pos_;
                    }
            }
        }
    }

    uint32_t read_hex(int n) {
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            // The end of the text counts as a bad digit, so short and non-hex escapes fail alike.
            // n is at most 8, which just fills the 32 bits.
            int h = pos_ < s_.size() ? hex_value(s_[pos_]) : -1;
            if (h < 0) syntax("(unicode error) truncated escape");
            v = (v << 4) | static_cast<uint32_t>(h);
            ++pos_;
        }
        return v;
    }

    // A sign is not part of the token; factor applies it. Digits on one side of the point are
    // enough, so "1." and ".5" are both floats.
    void read_number() {
        size_t b = pos_;
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        size_t int_end = pos_;
        bool is_float = false;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            is_float = true;
            ++pos_;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            size_t q = pos_ + 1;
            if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
            // Here "1e" is an error at once, unlike in the JSON reader, which ends the number
            // before the e.
            if (q >= s_.size() || !is_digit(s_[q])) syntax("invalid decimal literal");
            is_float = true;
            pos_ = q;
            while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        }
        // Digits glued to letters (hex, underscores, imaginary suffixes) are not accepted.
        if (pos_ < s_.size() && is_name_char(s_[pos_])) syntax("invalid decimal literal");
        tok_.type = T::Number;
        if (is_float) {
            // A float out of range is still a literal: 1e999 becomes infinity.
            tok_.value = Value(parse_float_text(s_.data() + b, s_.data() + pos_));
            return;
        }
        if (int_end - b > 1 && s_[b] == '0') {
            bool all_zero = true;
            // Zeros alone are allowed: "00" is 0, while "007" is an error.
            for (size_t k = b; k < int_end; ++k) all_zero = all_zero && s_[k] == '0';
            if (!all_zero) syntax("leading zeros in decimal integer literals are not permitted");
        }
        int64_t n = 0;
        auto res = std::from_chars(s_.data() + b, s_.data() + int_end, n);
        // The digits were checked above, so failing here means overflow. The syntax is still
        // correct, so the token is only marked, and atom records the ValueError.
        if (res.ec != std::errc()) {
            tok_.literal = false;  // beyond 64 bits
            return;
        }
        tok_.value = Value(static_cast<long long>(n));
    }

    bool is_op(const char* op) const { return tok_.type == T::Op && tok_.text == op; }
    bool is_kw(const char* kw) const { return tok_.type == T::Name && tok_.text == kw; }
    void expect(const char* op) {
        if (!is_op(op)) syntax("invalid syntax");
        next();
    }

    // Bounds recursion that brackets_ does not count, such as "- - - 1" or a chain of not. One
    // level of brackets takes two guards, one in expr and one in the bracket method, so plain
    // nesting meets the bracket limit first. When the constructor throws, the destructor does not
    // run and depth_ stays raised; the error ends the parse anyway.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : p(p) {
            if (++p.depth_ > 4 * kLiteralMaxDepth) p.syntax("too many nested parentheses");
        }
        ~DepthGuard() { --p.depth_; }
        Parser& p;
    };

    // Lets testlist tell a trailing comma from one that has another element after it. The listed
    // keywords can continue or end an expression but not start one.
    bool starts_expression() const {
        switch (tok_.type) {
            case T::Number:
            case T::String: return true;
            case T::Name:
                return tok_.text != "for" && tok_.text != "if" && tok_.text != "else" && tok_.text != "in" &&
                       tok_.text != "and" && tok_.text != "or" && tok_.text != "is";
            case T::Op:
                return tok_.text == "(" || tok_.text == "[" || tok_.text == "{" || tok_.text == "-" ||
                       tok_.text == "+" || tok_.text == "~" || tok_.text == "..." || tok_.text == "*";
            default: return false;
        }
    }

    // ---- grammar ----
    // expr (',' expr)* [','] — a tuple when a comma is present (parentheses optional).
    Node testlist(bool allow_empty) {
        if (allow_empty && !starts_expression()) {
            Node n;
            n.value = Value::tuple();
            return n;
        }
        Node first = star_or_expr();
        if (!is_op(",")) return first;
        Value::Items items;
        // Once one element has no value, the tuple has none either. The remaining elements are
        // still parsed, to check their syntax.
        bool ok = first.value.has_value();
        if (ok) items.push_back(*first.value);
        while (is_op(",")) {
            next();
            if (!starts_expression()) break;
            Node n = star_or_expr();
            ok = ok && n.value.has_value();
            if (ok) items.push_back(*n.value);
        }
        Node r;
        if (ok) r.value = Value::tuple(std::move(items));
        return r;
    }

    // Unpacking, as in [*a], is correct syntax but counts as no literal, even when the operand is
    // one.
    Node star_or_expr() {
        if (is_op("*")) {
            next();
            expr();
            not_literal();
            return Node();
        }
        return expr();
    }

    // Handles "a if b else c". The condition is an or_test and the last part an expr again, so
    // chained conditionals nest to the right, each with its own DepthGuard.
    Node expr() {
        DepthGuard g(*this);
        if (is_kw("lambda")) syntax("invalid syntax");
        Node n = or_test();
        if (is_kw("if")) {
            next();
            or_test();
            if (!is_kw("else")) syntax("expected 'else' after 'if' expression");
            next();
            expr();
            not_literal();
            return Node();
        }
        return n;
    }

    // Parses one precedence level: operands from sub, joined by any of ops. A lone operand passes
    // through with its value. For "1 + 2" the sum is not computed: the 2 is parsed, an error is
    // recorded and the Node comes back empty.
    Node binary_chain(Node (Parser::*sub)(), std::initializer_list<const char*> ops, bool keywords) {
        Node n = (this->*sub)();
        while (true) {
            bool hit = false;
            for (const char* op : ops) hit = hit || (keywords ? is_kw(op) : is_op(op));
            if (!hit) return n;
            next();
            (this->*sub)();
            not_literal();
            n = Node();
        }
    }

    // From here down to term each level takes its operands from the next tighter one. This call
    // order is the operator precedence: or, and, not, comparisons, |, ^, &, shifts, sums,
    // products.
    Node or_test() { return binary_chain(&Parser::and_test, {"or"}, true); }
    Node and_test() { return binary_chain(&Parser::not_test, {"and"}, true); }
    Node not_test() {
        if (is_kw("not")) {
            DepthGuard g(*this);
            next();
            not_test();
            not_literal();
            return Node();
        }
        return comparison();
    }
    // Comparisons may chain, as in "1 < 2 < 3". "is not" and "not in" are two tokens each, and a
    // not that follows an operand can only belong to "not in".
    Node comparison() {
        Node n = bit_or();
        while (true) {
            if (is_op("<") || is_op(">") || is_op("==") || is_op("!=") || is_op("<=") || is_op(">=") || is_kw("in")) {
                next();
            } else if (is_kw("is")) {
                next();
                if (is_kw("not")) next();
            } else if (is_kw("not")) {
                next();
                if (!is_kw("in")) syntax("invalid syntax");
                next();
            } else {
                return n;
            }
            bit_or();
            not_literal();
            n = Node();
        }
    }
    Node bit_or() { return binary_chain(&Parser::bit_xor, {"|"}, false); }
    Node bit_xor() { return binary_chain(&Parser::bit_and, {"^"}, false); }
    Node bit_and() { return binary_chain(&Parser::shift, {"&"}, false); }
    Node shift() { return binary_chain(&Parser::arith, {"<<", ">>"}, false); }
    Node arith() { return binary_chain(&Parser::term, {"+", "-"}, false); }
    Node term() { return binary_chain(&Parser::factor, {"*", "/", "//", "%", "@"}, false); }

    Node factor() {
        if (is_op("-") || is_op("+") || is_op("~")) {
            DepthGuard g(*this);
            // Copied because next overwrites tok_.
            std::string op = tok_.text;
            next();
            Node operand = factor();
            Node r;
            // Only a bare number takes a sign. The result r keeps number_constant false, so "-1"
            // is a literal but "--1" and "-True" are not.
            if (op != "~" && operand.number_constant && operand.value) {
                const Value& v = *operand.value;
                if (op == "+") {
                    r.value = v;
                } else if (v.is_int()) {
                    // The negation of INT64_MIN does not fit in 64 bits, and signed overflow is
                    // undefined.
                    if (v.as_int() == INT64_MIN) {
                        not_literal();
                        return Node();
                    }
                    r.value = Value(static_cast<long long>(-v.as_int()));
                } else {
                    r.value = Value(-v.as_float());
                }
                return r;
            }
            not_literal();
            return r;
        }
        return power();
    }

    // Reads an atom with its trailers (calls, subscripts, attributes) and an optional exponent.
    // Each trailer replaces n with an empty Node, which also clears the name mark.
    Node power() {
        Node n = atom();
        while (true) {
            if (is_op("(")) {
                next();
                arguments();
                expect(")");
            } else if (is_op("[")) {
                next();
                subscripts();
                expect("]");
            } else if (is_op(".")) {
                next();
                if (tok_.type != T::Name) syntax("invalid syntax");
                next();
            } else {
                break;
            }
            not_literal();
            n = Node();
        }
        if (is_op("**")) {
            DepthGuard g(*this);  // the exponent recurses back into power
            next();
            // The exponent is a factor and may carry a sign, as in "2 ** -1". A sign before the
            // base belongs to factor instead, which then sees an empty Node and no number.
            factor();
            not_literal();
            n = Node();
        }
        return n;
    }

    // Stops on the closing parenthesis without consuming it; power expects it next. The values are
    // ignored, as a call is no literal.
    void arguments() {
        while (!is_op(")")) {
            if (is_op("*") || is_op("**")) next();
            Node a = expr();
            if (is_op("=")) {
                if (!a.name) syntax("expression cannot contain assignment");
                next();
                expr();
            } else if (is_kw("for")) {
                // A generator without parentheses of its own, as in f(x for x in y).
                comprehension_tail();
            }
            if (!is_op(",")) break;
            next();
        }
    }

    void subscripts() {
        while (!is_op("]")) {
            if (!is_op(":")) expr();
            while (is_op(":")) {
                next();
                // Parts of a slice may be left out, as in a[:], a[1:] or a[::2], so an expression
                // is read only if the next token does not end the part.
                if (!is_op(":") && !is_op(",") && !is_op("]")) expr();
            }
            if (!is_op(",")) break;
            next();
        }
    }

    // 'for' targets 'in' or_test ('if' or_test | 'for' ...)* — valid, never a literal.
    void comprehension_tail() {
        while (is_kw("for") || is_kw("if")) {
            bool is_for = is_kw("for");
            next();
            if (is_for) {
                star_or_expr_no_in();
                if (!is_kw("in")) syntax("invalid syntax");
                next();
            }
            // Must not be expr: in "[x for x in y if z]" expr would take the if as the start of a
            // conditional and demand an else.
            or_test();
        }
        not_literal();
    }

    void star_or_expr_no_in() {
        // Targets: bit_or expressions separated by commas (no comparison, so 'in' ends them).
        bit_or();
        while (is_op(",")) {
            next();
            // Allows a trailing comma in the targets, as in "for a, in b".
            if (is_kw("in")) break;
            bit_or();
        }
    }

    Node atom() {
        Node n;
        switch (tok_.type) {
            case T::Number:
                if (tok_.literal) {
                    n.value = tok_.value;
                    n.number_constant = true;
                } else {
                    not_literal();
                }
                next();
                return n;
            case T::String: {
                bool ok = tok_.literal;
                // Taken before next replaces the token. A prefixed string carries no text value,
                // so it counts as empty.
                std::string text = tok_.value.is_text() ? tok_.value.as_text() : std::string();
                next();
                // Adjacent strings join into one: 'a' 'b' gives "ab". One prefixed piece makes the
                // whole run no literal.
                while (tok_.type == T::String) {
                    ok = ok && tok_.literal;
                    if (tok_.value.is_text()) text += tok_.value.as_text();
                    next();
                }
                if (ok) {
                    n.value = Value(std::move(text));
                } else {
                    not_literal();
                }
                return n;
            }
            case T::Name:
                // The match is case-sensitive: "true" is an ordinary name here and ends in a
                // ValueError.
                if (tok_.text == "True") {
                    n.value = Value(true);
                } else if (tok_.text == "False") {
                    n.value = Value(false);
                } else if (tok_.text == "None") {
                    n.value = Value();
                } else {
                    static const char* reserved[] = {"for", "if", "else", "in", "and", "or", "is", "not", "lambda",
                                                     "def", "class", "return", "import", "from", "while", "with",
                                                     "as", "pass", "del", "global", "try", "except", "raise",
                                                     "yield", "elif", "finally", "break", "continue", "assert",
                                                     "nonlocal", "async", "await"};
                    // A keyword cannot stand as a value, so it is a syntax error at once. Other
                    // names are valid expressions and only rule out a literal.
                    for (const char* r : reserved)
                        if (tok_.text == r) syntax("invalid syntax");
                    not_literal();
                    n.name = true;
                }
                next();
                return n;
            case T::Op:
                if (is_op("(")) return paren();
                if (is_op("[")) return list_display();
                if (is_op("{")) return brace_display();
                if (is_op("...")) {
                    next();
                    not_literal();
                    return n;
                }
                break;
            default: break;
        }
        syntax("invalid syntax");
    }

    // Covers four forms: "()" is the empty tuple, "(1)" is just 1, "(1,)" is a tuple of one, and a
    // for after the first element makes a generator.
    Node paren() {
        DepthGuard g(*this);
        next();
        if (is_op(")")) {
            next();
            Node n;
            n.value = Value::tuple();
            return n;
        }
        Node first = star_or_expr();
        if (is_kw("for")) {
            comprehension_tail();
            expect(")");
            return Node();
        }
        if (!is_op(",")) {
            expect(")");
            // f((a)=1) is no keyword argument, so the name mark goes. number_constant stays, which
            // makes "-(1)" a literal.
            first.name = false;
            return first;  // parentheses only group: a constant stays a constant
        }
        Value::Items items;
        bool ok = first.value.has_value();
        if (ok) items.push_back(*first.value);
        while (is_op(",")) {
            next();
            if (is_op(")")) break;
            Node n = star_or_expr();
            ok = ok && n.value.has_value();
            if (ok) items.push_back(*n.value);
        }
        expect(")");
        Node r;
        if (ok) r.value = Value::tuple(std::move(items));
        return r;
    }

    Node list_display() {
        DepthGuard g(*this);
        next();
        Value::Items items;
        bool ok = true;
        bool first = true;
        while (!is_op("]")) {
            Node n = star_or_expr();
            // Only the first element can start a comprehension. In "[1, x for x in y]" the loop
            // ends at the for, and expect refuses it.
            if (first && is_kw("for")) {
                comprehension_tail();
                ok = false;
                break;
            }
            first = false;
            ok = ok && n.value.has_value();
            if (ok) items.push_back(*n.value);
            if (!is_op(",")) break;
            next();
        }
        expect("]");
        Node r;
        if (ok) r.value = Value::list(std::move(items));
        return r;
    }

    Node brace_display() {
        DepthGuard g(*this);
        next();
        Node r;
        if (is_op("}")) {
            next();
            // Empty braces are a dict, as in Python, which has no literal for an empty set.
            r.value = Value::dict();
            return r;
        }
        // The first element decides between a dict and a set.
        if (is_op("**")) {
            next();
            bit_or();
            not_literal();
            // The null pointer says that there is no dict to fill; the remaining pairs are parsed
            // for their syntax alone.
            dict_rest(nullptr);
            return r;
        }
        Node first = star_or_expr();
        if (is_op(":")) {
            next();
            Node v = expr();
            if (is_kw("for")) {
                comprehension_tail();
                expect("}");
                return r;
            }
            Value d = Value::dict();
            bool ok = insert(d, first, v);
            // The rest is parsed even when the first pair failed, so a syntax error further on is
            // still found.
            if (dict_rest(ok ? &d : nullptr)) r.value = d;
            return r;
        }
        if (is_kw("for")) {
            comprehension_tail();
            expect("}");
            return r;
        }
        Value s = Value::set();
        bool ok = add(s, first);
        while (is_op(",")) {
            next();
            if (is_op("}")) break;
            Node n = star_or_expr();
            // After the first failure add is no longer called, but parsing goes on to the closing
            // brace.
            ok = ok && add(s, n);
        }
        expect("}");
        if (ok) r.value = s;
        return r;
    }

    // Remaining "k: v" pairs after the first; true when all were literal and hashable.
    bool dict_rest(Value* d) {
        // ok starts false for a null d and never turns true again, so the insert below cannot
        // dereference a null pointer.
        bool ok = d != nullptr;
        while (is_op(",")) {
            next();
            if (is_op("}")) break;
            if (is_op("**")) {
                next();
                bit_or();
                not_literal();
                ok = false;
                continue;
            }
            Node k = expr();
            expect(":");
            Node v = expr();
            ok = ok && insert(*d, k, v);
        }
        expect("}");
        return ok;
    }

    // False means that the dict is no literal any more. The cause is on record by then: by the
    // code that made the empty Node, or by defer here.
    bool insert(Value& d, const Node& k, const Node& v) {
        if (!k.value || !v.value) return false;
        try {
            d.as_dict().set(*k.value, *v.value);
        } catch (const TypeError& e) {
            defer(e);
            return false;
        }
        return true;
    }

    bool add(Value& s, const Node& n) {
        if (!n.value) return false;
        try {
            s.as_set().add(*n.value);
        } catch (const TypeError& e) {
            defer(e);
            return false;
        }
        return true;
    }

    // A reference, so the text must outlive the Parser. literal_eval meets this by running the
    // parser within one expression.
    const std::string& s_;
    size_t pos_ = 0;
    int brackets_ = 0;
    int depth_ = 0;
    Token tok_;
    // The first reason why valid text is no literal, or empty if there is none so far. The variant
    // keeps the exact type for the throw in run.
    std::optional<std::variant<ValueError, TypeError>> deferred_;
};

bool is_python_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// float(text) for a text that holds ".": white space around, a sign, digits with one point,
// an optional exponent.
Value float_from_text(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && is_python_space(text[b])) ++b;
    while (e > b && is_python_space(text[e - 1])) --e;
    size_t p = b;
    if (p < e && (text[p] == '+' || text[p] == '-')) ++p;
    // Counts digits on both sides of the point, so "1." and ".5" pass while a lone "." is refused.
    size_t digits = 0;
    while (p < e && is_digit(text[p])) ++p, ++digits;
    if (p < e && text[p] == '.') ++p;
    while (p < e && is_digit(text[p])) ++p, ++digits;
    bool ok = digits > 0;
    if (ok && p < e && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < e && (text[q] == '+' || text[q] == '-')) ++q;
        size_t exp_digits = 0;
        while (q < e && is_digit(text[q])) ++q, ++exp_digits;
        // An e without digits after it makes the whole text invalid, as in "1.5e".
        ok = exp_digits > 0;
        p = q;
    }
    // p must have reached the end: in "1.2.3" it stops at the second point. The message shows the
    // text with its outer white space.
    if (!ok || p != e) throw ValueError("could not convert string to float: " + Value(text).repr());
    return Value(parse_float_text(text.data() + b, text.data() + e));
}

}  // namespace

Value literal_eval(const std::string& text) { return Parser(text).run(); }

// The order of the tests matters. Brackets come first, so "[1.5]" is parsed as a list and not
// taken for a float because of its point. Text that matches no test comes back as text.
Value to_correct_type(const Value& val) {
    std::string text = val.str();
    if (text.find('[') != std::string::npos || text.find('{') != std::string::npos) return literal_eval(text);
    if (text == "true") return Value(true);
    if (text == "false") return Value(false);
    // A point commits the text to being a number: "a.b" raises ValueError and does not stay text.
    if (text.find('.') != std::string::npos) return float_from_text(text);
    bool all_digits = !text.empty();
    // A sign is no digit, so "-5" stays text, as does the empty string. "007" passes and becomes
    // 7.
    for (char c : text) all_digits = all_digits && is_digit(c);
    if (all_digits) {
        int64_t n = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), n);
        // Only digits get this far, so the one possible failure is a value beyond 64 bits.
        if (res.ec != std::errc()) throw ValueError("integer out of range: " + text);
        return Value(static_cast<long long>(n));
    }
    return Value(std::move(text));
}

}  // namespace zv
