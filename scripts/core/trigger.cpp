/*
 * Gives trigger arguments their kinds, typed access and text, and checks calls against signatures.
 * Kinds are bit masks: a value has exactly one bit, while a declared position may have several.
 * The binding check compares only declared masks, so it needs no actual argument and never calls
 * the handler. The same kind descriptions serve its error message and those of the typed
 * accessors.
 */
#include "scripts/core/trigger.h"

#include "scripts/core/errors.h"
#include "scripts/tools/value.h"

namespace zv {

namespace {

// Takes a single bit; a mask of several falls through to "?", so `describe_kinds` splits masks
// first.
const char* kind_word(ArgKinds k) {
    switch (k) {
        case arg::None: return "none";
        case arg::Bool: return "bool";
        case arg::Number: return "number";
        case arg::Text: return "text";
        case arg::Point: return "point";
        case arg::TextList: return "list of texts";
        case arg::Fingertips: return "fingertip map";
    }
    return "?";
}

// Being noreturn lets the accessors end on this call without a return value.
[[noreturn]] void wrong_kind(const TriggerArg& a, ArgKinds wanted) {
    throw TypeError("trigger argument: expected " + describe_kinds(wanted) + ", got " +
                    describe_kinds(a.kind()));
}

std::string text_repr(const std::string& s) { return Value(s).repr(); }

std::string number_repr(double d) {
    // Whole numbers print as Python ints: levels and pressures are whole numbers.
    if (d == static_cast<double>(static_cast<long long>(d)) && d > -1e15 && d < 1e15)
        return std::to_string(static_cast<long long>(d));
    // Fractions such as 1.5 end up here, as does 1e15, which is outside the limits above.
    return float_repr(d);
}

}  // namespace

std::string describe_kinds(ArgKinds kinds) {
    if (kinds == arg::Any) return "any";
    std::string out;
    // The mask none|point is 1 + 16 = 17 and gives "none|point". The zero test matters if a kind
    // ever takes the eighth bit: shifting 128 in eight bits gives 0, which would otherwise loop
    // forever.
    for (ArgKinds bit = 1; bit != 0 && bit <= arg::Fingertips; bit = static_cast<ArgKinds>(bit << 1)) {
        if (!(kinds & bit)) continue;
        if (!out.empty()) out += "|";
        out += kind_word(bit);
    }
    return out.empty() ? "nothing" : out;
}

ArgKinds TriggerArg::kind() const {
    // Listed in the order of the `Storage` alternatives, since the variant's index picks the
    // entry: a double has index 2 and gives Number. A new alternative needs its entry at the same
    // place.
    static constexpr ArgKinds kinds[] = {arg::None,  arg::Bool,     arg::Number,    arg::Text,
                                         arg::Point, arg::TextList, arg::Fingertips};
    return kinds[v_.index()];
}

bool TriggerArg::as_bool() const {
    if (auto* p = std::get_if<bool>(&v_)) return *p;
    wrong_kind(*this, arg::Bool);
}

// Nothing is converted: a bool is refused here, although an int was already turned into a double
// when the argument was built.
double TriggerArg::as_number() const {
    if (auto* p = std::get_if<double>(&v_)) return *p;
    wrong_kind(*this, arg::Number);
}

// The reference points into this argument and must not outlive it; the same goes for the accessors
// below.
const std::string& TriggerArg::as_text() const {
    if (auto* p = std::get_if<std::string>(&v_)) return *p;
    wrong_kind(*this, arg::Text);
}

const TriggerPoint& TriggerArg::as_point() const {
    if (auto* p = std::get_if<TriggerPoint>(&v_)) return *p;
    wrong_kind(*this, arg::Point);
}

const std::vector<std::string>& TriggerArg::as_text_list() const {
    if (auto* p = std::get_if<std::vector<std::string>>(&v_)) return *p;
    wrong_kind(*this, arg::TextList);
}

const FingertipMap& TriggerArg::as_fingertips() const {
    if (auto* p = std::get_if<FingertipMap>(&v_)) return *p;
    wrong_kind(*this, arg::Fingertips);
}

std::string TriggerArg::repr() const {
    struct Visit {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(double d) const { return number_repr(d); }
        std::string operator()(const std::string& s) const { return text_repr(s); }
        std::string operator()(const TriggerPoint& p) const {
            return "(" + float_repr(p.x) + ", " + float_repr(p.y) + ")";
        }
        std::string operator()(const std::vector<std::string>& l) const {
            std::string out = "[";
            for (size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + text_repr(l[i]);
            return out + "]";
        }
        std::string operator()(const FingertipMap& m) const {
            std::string out = "{";
            bool first_role = true;
            for (const auto& [role, tips] : m) {
                out += (first_role ? "" : ", ") + text_repr(role) + ": ";
                first_role = false;
                if (tips.empty()) {
                    // Python writes an empty set this way, because {} would be an empty dict.
                    out += "set()";
                    continue;
                }
                out += "{";
                bool first = true;
                for (const auto& t : tips) {
                    // Only x, y and the name are printed, so tips that differ just in `pinch` or
                    // `seen` look alike in the text.
                    out += (first ? "(" : ", (") + float_repr(t.x) + ", " + float_repr(t.y) + ", " +
                           text_repr(t.name) + ")";
                    first = false;
                }
                out += "}";
            }
            return out + "}";
        }
    };
    return std::visit(Visit{}, v_);
}

const TriggerArg& TriggerArgs::at(size_t i) const {
    // Indexing with [] comes through here too, so a missing argument throws instead of reading
    // past the end.
    if (i >= args_.size())
        throw IndexError("trigger argument " + std::to_string(i) + " missing; " +
                         std::to_string(args_.size()) + " given");
    return args_[i];
}

std::string TriggerArgs::repr() const {
    std::string out = "(";
    for (size_t i = 0; i < args_.size(); ++i) out += (i ? ", " : "") + args_[i].repr();
    // A Python tuple of one needs the trailing comma: a single 3 prints as (3,).
    if (args_.size() == 1) out += ",";
    return out + ")";
}

bool Signature::accepts(const CallShape& call) const {
    size_t required = 0;
    // Counting stops at the first optional parameter, so one marked required after it would not be
    // counted.
    for (const auto& p : params) {
        if (p.optional) break;
        ++required;
    }
    if (call.args.size() < required) return false;
    for (size_t i = 0; i < call.args.size(); ++i) {
        ArgKinds allowed = i < params.size() ? params[i].kinds : rest;
        // Each kind the event may send must be allowed, not just one of them. A none|point call
        // (17) to a point parameter (16) leaves bit 1 over and is refused. Past the named
        // parameters `rest` decides, and its 0 refuses any extra argument.
        if (allowed == 0 || (call.args[i] & ~allowed) != 0) return false;
    }
    return true;
}

std::string Signature::describe() const {
    std::string out = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        out += (i ? ", " : "") + describe_kinds(params[i].kinds);
        if (params[i].optional) out += "=";
    }
    if (rest) out += std::string(params.empty() ? "" : ", ") + describe_kinds(rest) + "...";
    return out + ")";
}

std::string describe_call(const CallShape& call) {
    std::string out = "(";
    for (size_t i = 0; i < call.args.size(); ++i) out += (i ? ", " : "") + describe_kinds(call.args[i]);
    return out + ")";
}

void check_trigger_call(const std::string& event_type, const TriggerSpec& trigger,
                        const HandlerFunc& handler) {
    // The first call form that does not fit throws, so one bad form refuses the binding even if
    // the others fit. A trigger with no listed calls passes.
    for (const auto& call : trigger.calls) {
        if (handler.accepts.accepts(call)) continue;
        throw TypeError(event_type + " calls its trigger '" + trigger.name + "' with " +
                        describe_call(call) + ", but " +
                        (handler.name.empty() ? std::string("the bound function") : handler.name) +
                        " takes " + handler.accepts.describe());
    }
}

}  // namespace zv
