#pragma once
// Trigger calls: what events hand to the handler functions that events.json binds to their
// trigger slots, and the argument shapes both sides declare so that a bad binding is refused
// when a mode is built instead of failing in the frame loop.
//
// Event side: each event type lists, per trigger name, every argument list it may call that
// trigger with (`TriggerSpec`). Handler side: each function the handler registry hands out is
// a `HandlerFunc`, the callable plus the arguments it accepts (`Signature`). The event mapper
// checks every call form against the bound function (`check_trigger_call`).
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zv {

// A point in fractions of an image or a screen.
struct TriggerPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const TriggerPoint&) const = default;
};

// One reported fingertip: (x, y, landmark name), with how near it is to the thumb tip (its
// distance over the palm's perimeter, the measure a pinch is told by; none where not measured)
// and whether the hand was seen in this frame or is only held over a moment's loss.
struct Fingertip {
    Fingertip() = default;
    Fingertip(double x_, double y_, std::string name_, std::optional<double> pinch_ = std::nullopt, bool seen_ = true)
        : x(x_), y(y_), name(std::move(name_)), pinch(pinch_), seen(seen_) {}

    double x = 0.0;
    double y = 0.0;
    std::string name;
    std::optional<double> pinch;
    bool seen = true;
    auto operator<=>(const Fingertip&) const = default;
};
using FingertipSet = std::set<Fingertip>;
// Role ("dom_hand", "off_hand") -> the fingertips of the hand playing it.
using FingertipMap = std::map<std::string, FingertipSet>;

// Kinds of trigger arguments, as a bit mask so that one position can allow several.
using ArgKinds = std::uint8_t;
namespace arg {
inline constexpr ArgKinds None = 1u << 0;
inline constexpr ArgKinds Bool = 1u << 1;
inline constexpr ArgKinds Number = 1u << 2;
inline constexpr ArgKinds Text = 1u << 3;
inline constexpr ArgKinds Point = 1u << 4;
inline constexpr ArgKinds TextList = 1u << 5;
inline constexpr ArgKinds Fingertips = 1u << 6;
inline constexpr ArgKinds Any = 0x7f;
}  // namespace arg
// "number", "none|point", ...
std::string describe_kinds(ArgKinds kinds);

// One value passed to a trigger. Numbers are doubles (levels and pressures are whole numbers).
class TriggerArg {
public:
    using Storage = std::variant<std::monostate, bool, double, std::string, TriggerPoint,
                                 std::vector<std::string>, FingertipMap>;

    TriggerArg() = default;
    TriggerArg(std::nullptr_t) {}
    TriggerArg(bool b) : v_(b) {}
    TriggerArg(double d) : v_(d) {}
    TriggerArg(int i) : v_(static_cast<double>(i)) {}
    TriggerArg(long i) : v_(static_cast<double>(i)) {}
    TriggerArg(long long i) : v_(static_cast<double>(i)) {}
    TriggerArg(const char* s) : v_(std::string(s)) {}
    TriggerArg(std::string s) : v_(std::move(s)) {}
    TriggerArg(TriggerPoint p) : v_(p) {}
    TriggerArg(std::vector<std::string> texts) : v_(std::move(texts)) {}
    TriggerArg(FingertipMap tips) : v_(std::move(tips)) {}

    // Exactly one bit of arg::*.
    ArgKinds kind() const;
    bool is_none() const { return std::holds_alternative<std::monostate>(v_); }
    // Typed access; a wrong kind throws TypeError.
    bool as_bool() const;
    double as_number() const;
    const std::string& as_text() const;
    const TriggerPoint& as_point() const;
    const std::vector<std::string>& as_text_list() const;
    const FingertipMap& as_fingertips() const;
    const Storage& storage() const { return v_; }

    // Python-like text: None, True, 1.5, 'text', (0.1, 0.2), ['a', 'b'], {'dom_hand': {...}}.
    std::string repr() const;
    bool operator==(const TriggerArg& other) const = default;

private:
    Storage v_;
};

// The positional arguments of one trigger call.
class TriggerArgs {
public:
    TriggerArgs() = default;
    TriggerArgs(std::initializer_list<TriggerArg> args) : args_(args) {}
    explicit TriggerArgs(std::vector<TriggerArg> args) : args_(std::move(args)) {}

    size_t size() const { return args_.size(); }
    bool empty() const { return args_.empty(); }
    // IndexError when out of range.
    const TriggerArg& at(size_t i) const;
    const TriggerArg& operator[](size_t i) const { return at(i); }
    // True when argument i exists and is not none (for optional parameters).
    bool has(size_t i) const { return i < args_.size() && !args_[i].is_none(); }
    std::vector<TriggerArg>::const_iterator begin() const { return args_.begin(); }
    std::vector<TriggerArg>::const_iterator end() const { return args_.end(); }

    // "(1.5, 'x')", "()".
    std::string repr() const;
    bool operator==(const TriggerArgs& other) const = default;

private:
    std::vector<TriggerArg> args_;
};

using TriggerFunc = std::function<void(const TriggerArgs&)>;

// Event side: one argument list a trigger may be called with; each position lists the kinds
// the event may put there (none|point for an optional point).
struct CallShape {
    std::vector<ArgKinds> args;
};

// Event side: everything an event type does with one trigger slot.
struct TriggerSpec {
    std::string name;
    std::vector<CallShape> calls;  // every argument list used (usually one)
    bool required = false;         // called without testing that it is bound
};

// Handler side: one parameter of a handler function.
struct ParamShape {
    ArgKinds kinds = arg::Any;
    bool optional = false;  // may be left out (trailing parameters only)
};

// Handler side: the arguments a handler function accepts.
struct Signature {
    std::vector<ParamShape> params;
    ArgKinds rest = 0;  // kinds of any further arguments; 0: no further arguments

    bool accepts(const CallShape& call) const;
    // "(number, text=)", "(text...)".
    std::string describe() const;
};

// What the handler registry hands out for one [handler name, function name] pair.
struct HandlerFunc {
    TriggerFunc func;
    Signature accepts;
    std::string name;  // "DesktopMouse.scroll", for messages
};

// "(number)", "(none|point)", "()".
std::string describe_call(const CallShape& call);

// Refuses (TypeError) a handler function that cannot take one of the calls the event makes on
// that trigger; the message names the event type, the trigger and the function.
void check_trigger_call(const std::string& event_type, const TriggerSpec& trigger,
                        const HandlerFunc& handler);

}  // namespace zv
