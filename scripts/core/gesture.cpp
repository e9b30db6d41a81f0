/*
 * Turns the positions of a body part into gestures. A factory tests the tracker's current position
 * against its primitives and, on a match, builds a gesture that carries the same test. Each later
 * update of the gesture stores the new position and reports whether the test still holds; the
 * model ends the gesture on false.
 */
#include "scripts/core/gesture.h"

#include "scripts/core/clock.h"
#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

std::optional<size_t> position_queue_size(const Settings& settings, const std::string& key) {
    const Value value = settings.get(key);
    if (value.is_none()) return std::nullopt;
    if (!value.is_int()) throw TypeError({key, " must be a whole number or null, not ", value.repr()});
    // Refused before the cast, which would wrap a negative number round to a huge bound.
    if (value.as_int() < 0) throw ValueError({key, " must not be negative, not ", value.repr()});
    return static_cast<size_t>(value.as_int());
}

Gesture::Gesture(std::string name, PositionChecker position_checker, PositionTrackerPtr tracker,
                 std::optional<size_t> max_pos_q_size)
    : _name(std::move(name)),
      _position_checker(std::move(position_checker)),
      _tracker(std::move(tracker)),
      _time_started(monotonic_seconds()),
      _max_pos_q_size(max_pos_q_size) {}

bool Gesture::update() {
    ++_frames_held;
    _store(_tracker->get_current_position());
    return _position_checker(_positions.empty() ? nullptr : _positions.back().get());
}

void Gesture::_store(PositionPtr position) {
    // Counted before the bound is applied, so frames whose position is not kept still count as
    // seen.
    if (position && position->is_seen()) ++_frames_seen;
    if (_max_pos_q_size) {
        if (*_max_pos_q_size == 0) return;
        // Dropping one entry is enough when the bound is set before the first update: with a bound
        // of 3, the fourth position pushes out the first.
        if (_positions.size() >= *_max_pos_q_size) _positions.pop_front();
    }
    _positions.push_back(std::move(position));
}

PositionPtr Gesture::get_last_position() const {
    if (_positions.empty()) throw IndexError({"deque index out of range"});
    return _positions.back();
}

std::vector<PositionPtr> Gesture::get_last_n_positions(long n) const {
    const long size = static_cast<long>(_positions.size());
    long start = 0;
    // With 5 stored, n = 2 starts at index 3 (the newest two), n = -2 starts at 2 (without the
    // oldest two), and n = -7 is held to 5, which gives an empty list.
    if (n > 0)
        start = n >= size ? 0 : size - n;
    else if (n < 0)
        start = -n >= size ? size : -n;
    return std::vector<PositionPtr>(_positions.begin() + start, _positions.end());
}

double Gesture::get_time_held() const {
    return monotonic_seconds() - _time_started;
}

GestureFactory::GestureFactory(std::string name, GestureClass gesture_class, PrimitiveSet primitives)
    : _name(std::move(name)), _gesture_class(std::move(gesture_class)), _primitives(std::move(primitives)) {}

bool GestureFactory::_check_position(const Position* position) const {
    if (!position) return false;
    // An empty set of primitives matches any position that is not null.
    for (const auto& primitive : _primitives) {
        if (position->get_primitive(primitive.name()) != PrimitiveState(primitive.state())) return false;
    }
    return true;
}

GesturePtr GestureFactory::update(const PositionTrackerPtr& tracker) {
    PositionPtr position = tracker->get_current_position();
    if (!_check_position(position.get())) return nullptr;
    PositionChecker checker = [self = shared_from_this()](const Position* p) { return self->_check_position(p); };
    if (!_gesture_class) return std::make_shared<Gesture>(_name, std::move(checker), tracker);
    return _gesture_class(_name, std::move(checker), tracker);
}

}  // namespace zv
