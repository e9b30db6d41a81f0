#pragma once
// The event registry: events.json names an event's type by its class name; the registry turns
// that name into a type descriptor that builds events from the record's "args".
#include <functional>
#include <memory>
#include <string>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class EventType {
public:
    using Builder = std::function<SimpleGestureEventPtr(const KeywordArgs& args)>;

    EventType(std::string name, ParamTable params, Builder builder)
        : name_(std::move(name)), params_(std::move(params)), builder_(std::move(builder)) {}

    const std::string& name() const { return name_; }
    const ParamTable& params() const { return params_; }
    // One new event from an events.json "args" dictionary (or none). Unknown, missing and
    // wrongly typed keywords are a TypeError; errors of the constructor pass through.
    SimpleGestureEventPtr build(const Value& args) const;

private:
    std::string name_;
    ParamTable params_;
    Builder builder_;
};

// Describes an event class E that has `static const ParamTable& params()` and
// `static SimpleGestureEventPtr from_args(const KeywordArgs&)`.
template <class E>
EventType event_type(std::string name) {
    return EventType(std::move(name), E::params(), &E::from_args);
}

class GestureEvents {
public:
    // RuntimeError("Attempt to get an undefined event :", name) for an unregistered name.
    static const EventType& get_event(const std::string& name);
    // Every registered name, in registry order.
    static std::vector<std::string> names();
};

}  // namespace zv
