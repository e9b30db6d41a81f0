#pragma once
// The untyped value of the data files and of everything passed around by name: none, bool,
// int, float, text, list, tuple, set, dict. Containers are shared handles: copying a Value
// copies the handle, so what an editor hands out is the editor's own container. `deep_copy`
// makes an independent tree. Dicts and sets keep insertion order.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// X11's headers define None as a macro; keep it away from Kind::None here.
#pragma push_macro("None")
#undef None

namespace zv {

class Value;

struct ValueHash {
    size_t operator()(const Value& v) const;
};

// Insertion-ordered dictionary. Keys must be hashable values.
class Dict {
public:
    using Item = std::pair<Value, Value>;

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool contains(const Value& key) const;
    // Null when absent.
    Value* find(const Value& key);
    const Value* find(const Value& key) const;
    // Throws KeyError(key's repr) when absent.
    Value& at(const Value& key);
    const Value& at(const Value& key) const;
    // Inserts none at the end when absent (like Python's d[key] = ... followed by a read).
    Value& operator[](const Value& key);
    // Replaces the value in place (keeps its position) or appends.
    void set(const Value& key, Value value);
    bool erase(const Value& key);
    void clear();

    std::vector<Item>::iterator begin() { return items_.begin(); }
    std::vector<Item>::iterator end() { return items_.end(); }
    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }
    const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
    std::unordered_map<Value, size_t, ValueHash> index_;
};

// Insertion-ordered set of hashable values.
class Set {
public:
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool contains(const Value& v) const;
    // Returns false when already present.
    bool add(const Value& v);
    bool erase(const Value& v);
    void clear();
    std::vector<Value>::const_iterator begin() const { return items_.begin(); }
    std::vector<Value>::const_iterator end() const { return items_.end(); }
    const std::vector<Value>& items() const { return items_; }

private:
    std::vector<Value> items_;
    std::unordered_map<Value, size_t, ValueHash> index_;
};

class Value {
public:
    enum class Kind { None, Bool, Int, Float, Text, List, Tuple, Set, Dict };
    using Items = std::vector<Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : kind_(Kind::Bool), i_(b) {}
    Value(int i) : kind_(Kind::Int), i_(i) {}
    Value(long i) : kind_(Kind::Int), i_(i) {}
    Value(long long i) : kind_(Kind::Int), i_(i) {}
    Value(unsigned i) : kind_(Kind::Int), i_(i) {}
    Value(unsigned long i) : kind_(Kind::Int), i_(static_cast<int64_t>(i)) {}
    Value(unsigned long long i) : kind_(Kind::Int), i_(static_cast<int64_t>(i)) {}
    Value(double d) : kind_(Kind::Float), d_(d) {}
    Value(const char* s);
    Value(std::string s);

    static Value list(Items items = {});
    static Value tuple(Items items = {});
    static Value set(const Items& items = {});
    static Value dict(std::vector<std::pair<Value, Value>> items = {});
    static Value list(std::initializer_list<Value> items) { return list(Items(items)); }
    static Value tuple(std::initializer_list<Value> items) { return tuple(Items(items)); }
    static Value set(std::initializer_list<Value> items) { return set(Items(items)); }

    Kind kind() const { return kind_; }
    // Python's type name: "NoneType", "bool", "int", "float", "str", "list", "tuple", "set", "dict".
    const char* type_name() const;
    bool is_none() const { return kind_ == Kind::None; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_int() const { return kind_ == Kind::Int; }
    bool is_float() const { return kind_ == Kind::Float; }
    // int or float (not bool).
    bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float; }
    bool is_text() const { return kind_ == Kind::Text; }
    bool is_list() const { return kind_ == Kind::List; }
    bool is_tuple() const { return kind_ == Kind::Tuple; }
    bool is_set() const { return kind_ == Kind::Set; }
    bool is_dict() const { return kind_ == Kind::Dict; }
    // list or tuple
    bool is_sequence() const { return kind_ == Kind::List || kind_ == Kind::Tuple; }
    bool is_container() const { return kind_ >= Kind::List; }

    // Typed access; a wrong kind throws TypeError naming the kinds.
    bool as_bool() const;
    int64_t as_int() const;       // int or bool
    double as_float() const;      // float, int or bool
    const std::string& as_text() const;
    Items& items();               // list or tuple elements (shared)
    const Items& items() const;
    zv::Set& as_set();
    const zv::Set& as_set() const;
    Dict& as_dict();
    const Dict& as_dict() const;

    // Element count of a text, list, tuple, set or dict.
    size_t size() const;
    // Element of a list/tuple (negative counts from the end; IndexError out of range).
    Value& operator[](long index);
    const Value& operator[](long index) const;
    Value& operator[](int index) { return (*this)[static_cast<long>(index)]; }
    const Value& operator[](int index) const { return (*this)[static_cast<long>(index)]; }
    // Dict member (KeyError when absent).
    Value& operator[](const std::string& key) { return as_dict().at(Value(key)); }
    const Value& operator[](const std::string& key) const { return as_dict().at(Value(key)); }
    Value& operator[](const char* key) { return as_dict().at(Value(key)); }
    const Value& operator[](const char* key) const { return as_dict().at(Value(key)); }
    // Python's `in`: dict key, set member, list/tuple element, substring of a text.
    bool contains(const Value& v) const;

    Value deep_copy() const;
    bool truthy() const;
    // Identity of the shared container (false for scalars).
    bool same_container(const Value& other) const;

    bool is_hashable() const;
    size_t hash() const;
    // Python equality: 1 == 1.0 == True; list != tuple; set and dict ignore order.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Python str() and repr().
    std::string str() const;
    std::string repr() const;

private:
    Kind kind_ = Kind::None;
    int64_t i_ = 0;
    double d_ = 0.0;
    std::shared_ptr<std::string> text_;
    std::shared_ptr<Items> items_;
    std::shared_ptr<zv::Set> set_;
    std::shared_ptr<Dict> dict_;
};

// Python's repr() of a float: shortest round-trip digits, "2.0", "1e-05", "1e+16", "inf", "nan".
std::string float_repr(double d);

}  // namespace zv

#pragma pop_macro("None")
