/*
 * Implements a dynamically typed value that compares, hashes and prints the way Python's built-in
 * types do, plus the ordered dictionary and set it can hold. A kind tag says which member is live,
 * and the typed accessors check that tag before handing out a reference. Dict and Set keep their
 * entries in a vector and a hash index from key to vector position, so the two must change
 * together. Lookups go through the index, which relies on hash() and operator== agreeing: values
 * that compare equal must hash alike.
 */
#include "scripts/tools/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scripts/core/errors.h"

namespace zv {

namespace {

const char* kind_name(Value::Kind k) {
    switch (k) {
        case Value::Kind::None: return "NoneType";
        case Value::Kind::Bool: return "bool";
        case Value::Kind::Int: return "int";
        case Value::Kind::Float: return "float";
        case Value::Kind::Text: return "str";
        case Value::Kind::List: return "list";
        case Value::Kind::Tuple: return "tuple";
        case Value::Kind::Set: return "set";
        case Value::Kind::Dict: return "dict";
    }
    return "?";
}

// Being noreturn, this lets an accessor such as as_float end on the call without a return
// statement.
[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
    throw TypeError(std::string("expected ") + wanted + ", got " + v.type_name());
}

void require_hashable(const Value& v) {
    if (!v.is_hashable()) throw TypeError("unhashable type: '" + std::string(v.type_name()) + "'");
}

// The text it's comes out in double quotes with nothing escaped. A text holding both quote
// characters gets single quotes, and its single quotes are escaped.
std::string text_repr(const std::string& s) {
    // Python prefers single quotes unless the text holds a single quote and no double quote.
    bool has_single = s.find('\'') != std::string::npos;
    bool has_double = s.find('"') != std::string::npos;
    char q = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, q);
    // Reading bytes as unsigned keeps those from 0x80 up out of the control character test below,
    // so UTF-8 sequences pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c == static_cast<unsigned char>(q)) {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += q;
    return out;
}

// Removes `key` from an insertion-ordered container (items in order, plus a key -> position
// index) and moves the later positions down.
template <class Items, class Index>
bool erase_ordered(Items& items, Index& index, const Value& key) {
    // Hashing such a key would throw; here it simply counts as absent.
    if (!key.is_hashable()) return false;
    auto it = index.find(key);
    if (it == index.end()) return false;
    // Copied out because erasing from the index invalidates the iterator, while the loop below
    // still needs the position.
    const size_t pos = it->second;
    items.erase(items.begin() + static_cast<long>(pos));
    index.erase(it);
    // Visits the whole index, so an erase costs time linear in the size. Removing position 1 of
    // three entries turns the stored 2 into 1.
    for (auto& [k, i] : index)
        if (i > pos) --i;
    return true;
}

}  // namespace

std::string float_repr(double d) {
    // These values are settled first because the layout below needs a decimal exponent, which the
    // text for nan and inf lacks.
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // Negative zero compares equal to 0.0, so only the sign bit can tell them apart.
    if (d == 0.0) return std::signbit(d) ? "-0.0" : "0.0";
    // Shortest round-trip digits in scientific form, then laid out as Python's repr does.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    // to_chars writes no terminating zero, so the end of the text comes from res.ptr.
    std::string sci(buf, res.ptr);
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    int exp = std::stoi(sci.substr(epos + 1));
    // Digits without the point: 1234.5 arrives as 1.2345e+03 and gives the digits 12345 with
    // exponent 3.
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    // Exponents from -4 to 15 are written positionally, the rest in scientific form with at least
    // two exponent digits, as in 1e-05.
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += eb;
    } else if (exp < 0) {
        // For 0.00012 the digits are 12 and the exponent is -4, so three zeros go between the
        // point and the digits.
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        // Number of digits before the point. For 100.0 the single digit 1 is padded with two zeros
        // and gets .0; for 1234.5 the point falls after the fourth digit.
        size_t point = static_cast<size_t>(exp) + 1;
        if (digits.size() <= point) {
            out += digits + std::string(point - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, point) + "." + digits.substr(point);
        }
    }
    return out;
}

// ---- Dict ----

bool Dict::contains(const Value& key) const { return find(key) != nullptr; }

// The pointer leads into the item vector, so adding or erasing entries can invalidate it. An
// unhashable key is reported as absent instead of throwing.
Value* Dict::find(const Value& key) {
    if (!key.is_hashable()) return nullptr;
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

const Value* Dict::find(const Value& key) const { return const_cast<Dict*>(this)->find(key); }

Value& Dict::at(const Value& key) {
    Value* v = find(key);
    if (!v) throw KeyError(key.repr());
    return *v;
}

const Value& Dict::at(const Value& key) const { return const_cast<Dict*>(this)->at(key); }

// The returned reference lasts only until the dictionary next grows or loses an entry.
Value& Dict::operator[](const Value& key) {
    if (Value* v = find(key)) return *v;
    // find gives null for unhashable keys as well as absent ones, so the two cases are separated
    // here, before anything is stored.
    require_hashable(key);
    // The size before the append is the position the new item will take.
    index_.emplace(key, items_.size());
    items_.emplace_back(key, Value());
    return items_.back().second;
}

// The value arrives as a copy of its own, so it may come from this same dictionary even if the
// append moves the items.
void Dict::set(const Value& key, Value value) { (*this)[key] = std::move(value); }

bool Dict::erase(const Value& key) { return erase_ordered(items_, index_, key); }

void Dict::clear() {
    items_.clear();
    index_.clear();
}

// ---- Set ----

bool Set::contains(const Value& v) const { return v.is_hashable() && index_.count(v) > 0; }

// The first of several equal members stays: adding 1, then 1.0, then True leaves just the int 1.
bool Set::add(const Value& v) {
    require_hashable(v);
    if (index_.count(v)) return false;
    index_.emplace(v, items_.size());
    items_.push_back(v);
    return true;
}

bool Set::erase(const Value& v) { return erase_ordered(items_, index_, v); }

void Set::clear() {
    items_.clear();
    index_.clear();
}

size_t ValueHash::operator()(const Value& v) const { return v.hash(); }

// ---- Value ----

Value::Value(const char* s) : kind_(Kind::Text), text_(std::make_shared<std::string>(s)) {}
Value::Value(std::string s) : kind_(Kind::Text), text_(std::make_shared<std::string>(std::move(s))) {}

Value Value::list(Items items) {
    Value v;
    v.kind_ = Kind::List;
    v.items_ = std::make_shared<Items>(std::move(items));
    return v;
}

// Lists and tuples share the same storage member, so changing the tag is enough.
Value Value::tuple(Items items) {
    Value v = list(std::move(items));
    v.kind_ = Kind::Tuple;
    return v;
}

Value Value::set(const Items& items) {
    Value v;
    v.kind_ = Kind::Set;
    v.set_ = std::make_shared<zv::Set>();
    for (const auto& i : items) v.set_->add(i);
    return v;
}

// A repeated key keeps its first position but takes the last value: a:1, b:2, a:3 becomes a:3,
// b:2.
Value Value::dict(std::vector<std::pair<Value, Value>> items) {
    Value v;
    v.kind_ = Kind::Dict;
    v.dict_ = std::make_shared<Dict>();
    for (auto& [k, val] : items) v.dict_->set(k, std::move(val));
    return v;
}

const char* Value::type_name() const { return kind_name(kind_); }

bool Value::as_bool() const {
    if (kind_ != Kind::Bool) wrong_kind(*this, "bool");
    return i_ != 0;
}

// A bool stores 0 or 1 in the same field as an int, so it can be returned directly.
int64_t Value::as_int() const {
    if (kind_ != Kind::Int && kind_ != Kind::Bool) wrong_kind(*this, "int");
    return i_;
}

double Value::as_float() const {
    if (kind_ == Kind::Float) return d_;
    if (kind_ == Kind::Int || kind_ == Kind::Bool) return static_cast<double>(i_);
    wrong_kind(*this, "float");
}

const std::string& Value::as_text() const {
    if (kind_ != Kind::Text) wrong_kind(*this, "str");
    return *text_;
}

// Writes through this reference show in every handle to the container. A tuple serving as a key
// must keep its elements, because its hash is computed from them.
Value::Items& Value::items() {
    if (!is_sequence()) wrong_kind(*this, "list or tuple");
    return *items_;
}

// The cast is only used to share the kind check; the non-const version changes nothing itself.
const Value::Items& Value::items() const { return const_cast<Value*>(this)->items(); }

zv::Set& Value::as_set() {
    if (kind_ != Kind::Set) wrong_kind(*this, "set");
    return *set_;
}

const zv::Set& Value::as_set() const { return const_cast<Value*>(this)->as_set(); }

Dict& Value::as_dict() {
    if (kind_ != Kind::Dict) wrong_kind(*this, "dict");
    return *dict_;
}

const Dict& Value::as_dict() const { return const_cast<Value*>(this)->as_dict(); }

size_t Value::size() const {
    switch (kind_) {
        // Counts bytes, so a character that UTF-8 encodes in two bytes adds 2.
        case Kind::Text: return text_->size();
        case Kind::List:
        case Kind::Tuple: return items_->size();
        case Kind::Set: return set_->size();
        case Kind::Dict: return dict_->size();
        default: throw TypeError("object of type '" + std::string(type_name()) + "' has no len()");
    }
}

Value& Value::operator[](long index) {
    Items& it = items();
    long n = static_cast<long>(it.size());
    // With three elements, -1 becomes 2, while -4 becomes -1 and throws. An empty sequence has no
    // valid index.
    long i = index < 0 ? index + n : index;
    if (i < 0 || i >= n) throw IndexError(std::string(type_name()) + " index out of range");
    return it[static_cast<size_t>(i)];
}

const Value& Value::operator[](long index) const { return (*const_cast<Value*>(this))[index]; }

bool Value::contains(const Value& v) const {
    switch (kind_) {
        // An unhashable operand gives false for a dict or set, whereas a list or tuple compares it
        // with each element.
        case Kind::Dict: return dict_->contains(v);
        case Kind::Set: return set_->contains(v);
        case Kind::List:
        case Kind::Tuple:
            for (const auto& e : *items_)
                if (e == v) return true;
            return false;
        case Kind::Text:
            if (!v.is_text()) throw TypeError("'in <string>' requires string as left operand");
            // The empty text is found in every text.
            return text_->find(*v.text_) != std::string::npos;
        default: throw TypeError("argument of type '" + std::string(type_name()) + "' is not iterable");
    }
}

// Copies recursively. A list reachable by two paths comes out as two separate lists, so sharing
// inside the tree is not kept.
Value Value::deep_copy() const {
    switch (kind_) {
        case Kind::List:
        case Kind::Tuple: {
            Items copy;
            copy.reserve(items_->size());
            for (const auto& e : *items_) copy.push_back(e.deep_copy());
            Value v = list(std::move(copy));
            // list() tagged the result as a list; this restores the tag for tuples.
            v.kind_ = kind_;
            return v;
        }
        case Kind::Set: return set(set_->items());  // members are hashable, hence immutable
        case Kind::Dict: {
            Value v = dict();
            // Keys are hashable and stay shared; only the values are copied. Inserting in
            // iteration order preserves the order.
            for (const auto& [k, val] : *dict_) v.dict_->set(k, val.deep_copy());
            return v;
        }
        case Kind::Text: return Value(*text_);
        default: return *this;
    }
}

bool Value::truthy() const {
    switch (kind_) {
        case Kind::None: return false;
        case Kind::Bool:
        case Kind::Int: return i_ != 0;
        // NaN differs from 0.0 and therefore counts as true.
        case Kind::Float: return d_ != 0.0;
        default: return size() != 0;
    }
}

// Compares pointers, not contents: two equal lists built separately give false. Texts give false
// even when they share a string.
bool Value::same_container(const Value& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::List:
        case Kind::Tuple: return items_ == other.items_;
        case Kind::Set: return set_ == other.set_;
        case Kind::Dict: return dict_ == other.dict_;
        default: return false;
    }
}

bool Value::is_hashable() const {
    switch (kind_) {
        case Kind::List:
        case Kind::Set:
        case Kind::Dict: return false;
        // One unhashable element at any depth makes the tuple unhashable; an empty tuple is
        // hashable.
        case Kind::Tuple:
            for (const auto& e : *items_)
                if (!e.is_hashable()) return false;
            return true;
        default: return true;
    }
}

size_t Value::hash() const {
    switch (kind_) {
        case Kind::None: return 0x9e3779b9u;
        case Kind::Bool:
        case Kind::Int: return std::hash<int64_t>()(i_);
        case Kind::Float: {
            // Equal numbers hash alike: 1.0 hashes as 1.
            double ip;
            // The bound keeps the cast within int64_t. Infinity has a zero fraction but fails the
            // bound, and NaN fails the first test, so both reach the double hash.
            if (std::modf(d_, &ip) == 0.0 && std::fabs(d_) < 9.2e18)
                return std::hash<int64_t>()(static_cast<int64_t>(d_));
            return std::hash<double>()(d_);
        }
        case Kind::Text: return std::hash<std::string>()(*text_);
        case Kind::Tuple: {
            size_t h = 0x345678u;
            // Multiplying after each element makes the result depend on order as well as on
            // content.
            for (const auto& e : *items_) h = (h ^ e.hash()) * 1000003u + 0x9e3779b9u;
            return h;
        }
        default: throw TypeError("unhashable type: '" + std::string(type_name()) + "'");
    }
}

bool Value::operator==(const Value& o) const {
    bool num_a = kind_ == Kind::Bool || kind_ == Kind::Int || kind_ == Kind::Float;
    bool num_b = o.kind_ == Kind::Bool || o.kind_ == Kind::Int || o.kind_ == Kind::Float;
    // Numbers are handled before the kinds are compared, since a bool, an int and a float may be
    // equal to each other.
    if (num_a || num_b) {
        if (!(num_a && num_b)) return false;
        // Without a float involved the integers are compared directly, avoiding the rounding that
        // large ones undergo as doubles.
        if (kind_ != Kind::Float && o.kind_ != Kind::Float) return i_ == o.i_;
        return as_float() == o.as_float();
    }
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::None: return true;
        case Kind::Text: return *text_ == *o.text_;
        case Kind::List:
        case Kind::Tuple:
            // Besides saving time, this makes a list holding NaN equal to itself, although NaN
            // does not equal NaN.
            if (items_ == o.items_) return true;
            return *items_ == *o.items_;
        case Kind::Set:
            // Members are distinct, so with equal sizes it is enough to check that one set lies
            // within the other.
            if (set_->size() != o.set_->size()) return false;
            for (const auto& e : *set_)
                if (!o.set_->contains(e)) return false;
            return true;
        case Kind::Dict:
            if (dict_->size() != o.dict_->size()) return false;
            for (const auto& [k, v] : *dict_) {
                // Looking up by key instead of position makes insertion order irrelevant.
                const Value* other = o.dict_->find(k);
                if (!other || !(*other == v)) return false;
            }
            return true;
        default: return false;
    }
}

std::string Value::str() const {
    switch (kind_) {
        case Kind::Text: return *text_;
        // Containers print their elements with repr, so a text inside a list keeps its quotes even
        // here.
        default: return repr();
    }
}

std::string Value::repr() const {
    switch (kind_) {
        case Kind::None: return "None";
        case Kind::Bool: return i_ ? "True" : "False";
        case Kind::Int: return std::to_string(i_);
        case Kind::Float: return float_repr(d_);
        case Kind::Text: return text_repr(*text_);
        case Kind::List:
        case Kind::Tuple: {
            bool tuple = kind_ == Kind::Tuple;
            std::string out = tuple ? "(" : "[";
            for (size_t i = 0; i < items_->size(); ++i) {
                if (i) out += ", ";
                out += (*items_)[i].repr();
            }
            // A single-element tuple needs the trailing comma, as in (1,), to differ from a
            // parenthesised value.
            if (tuple && items_->size() == 1) out += ",";
            out += tuple ? ")" : "]";
            return out;
        }
        case Kind::Set: {
            // Empty braces are how an empty dict prints, so the empty set needs its own form.
            if (set_->empty()) return "set()";
            std::string out = "{";
            bool first = true;
            for (const auto& e : *set_) {
                if (!first) out += ", ";
                first = false;
                out += e.repr();
            }
            return out + "}";
        }
        case Kind::Dict: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, v] : *dict_) {
                if (!first) out += ", ";
                first = false;
                out += k.repr() + ": " + v.repr();
            }
            return out + "}";
        }
    }
    return "?";
}

}  // namespace zv
