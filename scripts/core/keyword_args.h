#pragma once
// Calling by keyword: the "args" of an events.json record (and the dictionaries given to
// display elements) are keyword calls. Each callable declares its parameter table; binding a
// dictionary to it refuses unknown names, missing required names and values of the wrong kind
// with a TypeError, so a bad record fails when the object is built.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/tools/value.h"

namespace zv {

// Kinds a keyword value may have, as a bit mask over Value's kinds.
using ValueKinds = std::uint16_t;
namespace kw {
inline constexpr ValueKinds None = 1u << 0;
inline constexpr ValueKinds Bool = 1u << 1;
inline constexpr ValueKinds Int = 1u << 2;
inline constexpr ValueKinds Float = 1u << 3;
inline constexpr ValueKinds Text = 1u << 4;
inline constexpr ValueKinds List = 1u << 5;
inline constexpr ValueKinds Tuple = 1u << 6;
inline constexpr ValueKinds Set = 1u << 7;
inline constexpr ValueKinds Dict = 1u << 8;
inline constexpr ValueKinds Number = Int | Float;
inline constexpr ValueKinds Sequence = List | Tuple;
// Data files hold sets as lists: a set parameter takes any collection.
inline constexpr ValueKinds Collection = List | Tuple | Set;
inline constexpr ValueKinds Any = 0x1ff;
}  // namespace kw

struct KeywordParam {
    std::string name;
    ValueKinds kinds = kw::Any;
    std::optional<Value> default_value;  // absent: the keyword is required
};
using ParamTable = std::vector<KeywordParam>;

class KeywordArgs {
public:
    // `callable` names the receiver in messages ("ClickPressEvent.__init__"). `args` is a dict
    // or none (no keywords).
    static KeywordArgs bind(const std::string& callable, const ParamTable& table, const Value& args);

    // The given value or the default; every name of the table is present.
    const Value& get(const std::string& name) const;
    // True when the caller gave this keyword.
    bool given(const std::string& name) const;

private:
    std::vector<std::pair<std::string, Value>> values_;
    std::vector<std::string> given_;
};

}  // namespace zv
