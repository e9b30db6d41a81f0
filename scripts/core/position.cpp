#include "scripts/core/position.h"

#include "scripts/core/clock.h"
#include "scripts/core/errors.h"

namespace zv {

PrimitiveState Position::get_primitive(const std::string&) const { throw NotImplementedError(); }
const Coords* Position::get_landmark(const std::string&) const { throw NotImplementedError(); }
const NameSet& Position::get_primitives_names() const { throw NotImplementedError(); }

PositionTracker::PositionTracker(std::string name, PositionClass position_class, double dropout_time)
    : _name(std::move(name)), _position_class(std::move(position_class)), _dropout_time(dropout_time) {}

NameSet PositionTracker::update(const RawData& raw_data, const UsedPrimitives& used_primitives) {
    if (!_position_class) throw NotImplementedError();
    LandmarkMapPtr landmarks = raw_data.get_data(_name);
    if (_bridges_dropout(landmarks, used_primitives)) return {};
    PositionPtr position = _position_class(landmarks, used_primitives, _current_position.get());
    NameSet changed = _compare_primitives(position.get());
    _current_position = std::move(position);
    _current_used = used_primitives;
    if (landmarks)
        _last_seen = _dropout_time > 0 ? monotonic_seconds() : 0.0;
    else
        _last_seen.reset();
    return changed;
}

bool PositionTracker::_bridges_dropout(const LandmarkMapPtr& landmarks, const UsedPrimitives& used_primitives) {
    if (landmarks || !_last_seen || _dropout_time <= 0) return false;
    // A mode switch meanwhile asks for other primitives: the held position cannot answer them.
    if (used_primitives != _current_used &&
        !(used_primitives && _current_used && *used_primitives == *_current_used))
        return false;
    return monotonic_seconds() - *_last_seen <= _dropout_time;
}

NameSet PositionTracker::reset() {
    NameSet changed = _compare_primitives(nullptr);
    _current_position.reset();
    _current_used.reset();
    _last_seen.reset();
    return changed;
}

NameSet PositionTracker::_compare_primitives(const Position* new_position) const {
    const Position* current = _current_position.get();
    if (!current && !new_position) return {};
    if (!current) return new_position->get_primitives_names();
    if (!new_position) return current->get_primitives_names();

    const NameSet& new_names = new_position->get_primitives_names();
    const NameSet& old_names = current->get_primitives_names();
    NameSet changed;
    // Both sets are sorted: one merge pass finds the names in both (compared by state) and
    // the names in only one of them (always changed).
    auto a = new_names.begin();
    auto b = old_names.begin();
    while (a != new_names.end() || b != old_names.end()) {
        if (b == old_names.end() || (a != new_names.end() && *a < *b)) {
            changed.insert(changed.end(), *a++);
        } else if (a == new_names.end() || *b < *a) {
            changed.insert(changed.end(), *b++);
        } else {
            if (new_position->get_primitive(*a) != current->get_primitive(*a)) changed.insert(changed.end(), *a);
            ++a;
            ++b;
        }
    }
    return changed;
}

}  // namespace zv
