/*
 * Binds a dictionary of keyword values to a parameter table in two passes. The first walks the
 * given values and refuses unknown names and wrong kinds; the second walks the table, takes the
 * given value or the default, and collects what is missing. The result has one entry per table
 * row, in table order.
 */
#include "scripts/core/keyword_args.h"

#include <algorithm>

#include "scripts/core/errors.h"

namespace zv {

namespace {

ValueKinds kind_bit(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::None: return kw::None;
        case Value::Kind::Bool: return kw::Bool;
        case Value::Kind::Int: return kw::Int;
        case Value::Kind::Float: return kw::Float;
        case Value::Kind::Text: return kw::Text;
        case Value::Kind::List: return kw::List;
        case Value::Kind::Tuple: return kw::Tuple;
        case Value::Kind::Set: return kw::Set;
        case Value::Kind::Dict: return kw::Dict;
    }
    // No mask contains 0, so bind refuses a value of a kind not listed above.
    return 0;
}

std::string kinds_text(ValueKinds kinds) {
    // The order must follow the bits in kw, since entry i names bit 1 << i: Int | Float sets bits
    // 2 and 3 and reads "int or float".
    static const char* names[] = {"None", "bool", "int", "float", "str", "list", "tuple", "set", "dict"};
    std::string out;
    for (int i = 0; i < 9; ++i) {
        if (!(kinds & (1u << i))) continue;
        if (!out.empty()) out += " or ";
        out += names[i];
    }
    return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
    // Python: 'a', 'a' and 'b', 'a', 'b' and 'c'
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // Two names are joined by "and" alone; from three on, a comma also stands before it.
        if (i) out += (i + 1 == names.size()) ? (names.size() > 2 ? ", and " : " and ") : ", ";
        out += "'" + names[i] + "'";
    }
    return out;
}

}  // namespace

KeywordArgs KeywordArgs::bind(const std::string& callable, const ParamTable& table, const Value& args) {
    if (!args.is_none() && !args.is_dict())
        throw TypeError(callable + "() argument after ** must be a mapping, not " + args.type_name());
    KeywordArgs out;
    if (args.is_dict()) {
        for (const auto& [key, value] : args.as_dict()) {
            // A key that is not text is refused below in any case; its repr only serves the
            // message.
            const std::string name = key.is_text() ? key.as_text() : key.repr();
            auto it = std::find_if(table.begin(), table.end(),
                                   [&](const KeywordParam& p) { return p.name == name; });
            if (!key.is_text() || it == table.end())
                throw TypeError(callable + "() got an unexpected keyword argument '" + name + "'");
            // Kinds are matched exactly, with no conversion: an int given to a parameter that
            // lists only Float is refused, so such a parameter needs Number.
            if (!(kind_bit(value) & it->kinds))
                throw TypeError(callable + "() argument '" + name + "' must be " + kinds_text(it->kinds) +
                                ", not " + value.type_name());
        }
    }
    // Collected rather than thrown at the first, so that one error names them all.
    std::vector<std::string> missing;
    for (const auto& p : table) {
        const Value* given = args.is_dict() ? args.as_dict().find(Value(p.name)) : nullptr;
        if (given) {
            out.values_.emplace_back(p.name, *given);
            out.given_.push_back(p.name);
        } else if (p.default_value) {
            // Copied deeply so that changing a bound list or dict cannot alter the table's default
            // for later calls.
            out.values_.emplace_back(p.name, p.default_value->deep_copy());
        } else {
            missing.push_back(p.name);
        }
    }
    if (!missing.empty())
        throw TypeError(callable + "() missing " + std::to_string(missing.size()) + " required " +
                        (missing.size() == 1 ? "positional argument: " : "positional arguments: ") +
                        quoted_list(missing));
    return out;
}

// The reference points into this object and must not outlive it; a name outside the table raises
// KeyError.
const Value& KeywordArgs::get(const std::string& name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return v;
    throw KeyError("'" + name + "'");
}

bool KeywordArgs::given(const std::string& name) const {
    return std::find(given_.begin(), given_.end(), name) != given_.end();
}

}  // namespace zv
