#include "scripts/core/position.h"

#include <algorithm>

#include "scripts/core/clock.h"
#include "scripts/core/errors.h"

namespace zv {

PrimitiveState Position::get_primitive(const std::string&) const { throw NotImplementedError(); }
const Coords* Position::get_landmark(const std::string&) const { throw NotImplementedError(); }
const NameSet& Position::get_primitives_names() const { throw NotImplementedError(); }

namespace {

// The position last seen, held over a loss: it answers as that one does. A new one each frame.
class HeldPosition : public Position {
public:
    explicit HeldPosition(PositionPtr seen) : _seen(std::move(seen)) {}
    PrimitiveState get_primitive(const std::string& name) const override { return _seen->get_primitive(name); }
    const Coords* get_landmark(const std::string& name) const override { return _seen->get_landmark(name); }
    const NameSet& get_primitives_names() const override { return _seen->get_primitives_names(); }

private:
    const PositionPtr _seen;
};

}  // namespace

PositionTracker::PositionTracker(std::string name, PositionClass position_class, double dropout_time,
                                 double away_time)
    : _name(std::move(name)),
      _position_class(std::move(position_class)),
      _dropout_time(dropout_time),
      _away_time(std::max(away_time, dropout_time)) {}

NameSet PositionTracker::update(const RawData& raw_data, const UsedPrimitives& used_primitives) {
    if (!_position_class) throw NotImplementedError();
    LandmarkMapPtr landmarks = raw_data.get_data(_name);
    std::shared_ptr<Position> position;
    const bool held = _current_position && _current_position->is_held();
    const bool lost = !_current_position || _current_position->get_sight() == Sight::lost;
    if (!landmarks && _bridges_dropout()) {
        position = std::make_shared<HeldPosition>(_last_seen_position);
        position->_sight = Sight::held;
    } else {
        // A held position is built on as the one it holds: a state decided with a band keeps
        // what it was when the body part was last seen.
        const Position* previous = held ? _last_seen_position.get() : _current_position.get();
        PositionPtr built = _position_class(landmarks, used_primitives, previous);
        // Made just now, and the tracker's alone until it is handed out below.
        position = std::const_pointer_cast<Position>(built);
        position->_sight = landmarks ? Sight::seen : Sight::lost;
        if (landmarks) {
            position->_new_start = is_gone();
            position->_return = lost && !position->_new_start;
            if (position->_new_start) ++_person;
        }
    }
    position->_person = _person;
    NameSet changed = _compare_primitives(position.get());
    _current_position = position;
    if (position->is_seen()) {
        _last_seen_position = position;
        _last_seen = monotonic_seconds();
    } else if (!position->is_held()) {
        _last_seen_position.reset();
    }
    return changed;
}

bool PositionTracker::_bridges_dropout() const {
    return _last_seen_position && _dropout_time > 0 && monotonic_seconds() - *_last_seen <= _dropout_time;
}

bool PositionTracker::is_gone() const {
    if (!_last_seen) return true;
    // Seen or held in the last update: here, however short the away time.
    if (_current_position->get_sight() != Sight::lost) return false;
    return monotonic_seconds() - *_last_seen > _away_time;
}

NameSet PositionTracker::reset() {
    NameSet changed = _compare_primitives(nullptr);
    _current_position.reset();
    _last_seen_position.reset();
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
