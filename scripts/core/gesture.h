#pragma once
// Gesture definitions (sets of required primitive states), their recognisers, and the active
// occurrences they create.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scripts/core/position.h"

namespace zv {

class Settings;

// One required state of one named primitive; a value, equal by name and state.
class Primitive {
public:
    Primitive(std::string name, bool state) : name_(std::move(name)), state_(state) {}
    const std::string& name() const { return name_; }
    bool state() const { return state_; }
    friend bool operator==(const Primitive&, const Primitive&) = default;
    friend auto operator<=>(const Primitive&, const Primitive&) = default;

private:
    std::string name_;
    bool state_;
};

// A gesture definition.
using PrimitiveSet = std::set<Primitive>;

class Gesture;
using GesturePtr = std::shared_ptr<Gesture>;
using GestureList = std::vector<GesturePtr>;
using GestureSet = IdentitySet<Gesture>;

// The definition test a gesture re-runs every frame; it keeps its factory's definition alive.
using PositionChecker = std::function<bool(const Position* position)>;
// How a module kind builds its gestures: (name, position checker, tracker).
using GestureClass = std::function<GesturePtr(const std::string& name, PositionChecker position_checker,
                                              PositionTrackerPtr tracker)>;

// One active occurrence of a named gesture on one body part. Compared by identity.
class Gesture {
public:
    // No bound (nullopt) keeps every stored position.
    Gesture(std::string name, PositionChecker position_checker, PositionTrackerPtr tracker,
            std::optional<size_t> max_pos_q_size = std::nullopt);
    virtual ~Gesture() = default;
    Gesture(const Gesture&) = delete;
    Gesture& operator=(const Gesture&) = delete;

    // Counts the frame, stores the tracker's current position and re-tests the definition.
    virtual bool update();
    // How many positions to keep (none: every one); set before the first update.
    void set_max_positions(std::optional<size_t> max_positions) { _max_pos_q_size = max_positions; }

    const std::string& get_name() const { return _name; }
    const std::string& get_bodypart_name() const { return _tracker->get_name(); }
    const PositionTracker& get_tracker() const { return *_tracker; }
    int64_t get_frames_held() const { return _frames_held; }
    // The frames held in which the body part was seen (not held over a loss).
    int64_t get_frames_seen() const { return _frames_seen; }
    size_t get_frames_stored() const { return _positions.size(); }
    // The newest stored entry (null when the tracker had been reset). IndexError when nothing
    // is stored yet.
    PositionPtr get_last_position() const;
    // Oldest first: n > 0 the newest n, n == 0 all, n < 0 all but the oldest -n.
    std::vector<PositionPtr> get_last_n_positions(long n) const;
    // Seconds since construction, on `monotonic_seconds`.
    double get_time_held() const;

protected:
    // Stores this frame's position (and counts the frame as seen when it was).
    void _store(PositionPtr position);

    std::string _name;
    PositionChecker _position_checker;
    PositionTrackerPtr _tracker;
    double _time_started;  // on `monotonic_seconds`
    std::deque<PositionPtr> _positions;
    std::optional<size_t> _max_pos_q_size;
    int64_t _frames_held = 0;
    int64_t _frames_seen = 0;
};

// A position-queue bound from the settings: none keeps every position; a negative number or a
// non-integer is refused, naming the key.
std::optional<size_t> position_queue_size(const Settings& settings, const std::string& key);

template <class G>
GestureClass gesture_class() {
    return [](const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker) -> GesturePtr {
        return std::make_shared<G>(name, std::move(position_checker), std::move(tracker));
    };
}

// The recogniser of one gesture definition of a module. Always held by shared pointer: the
// gestures it creates keep it (and so its definition) alive.
class GestureFactory : public std::enable_shared_from_this<GestureFactory> {
public:
    // An empty `gesture_class` builds the base `Gesture` with no bound.
    GestureFactory(std::string name, GestureClass gesture_class, PrimitiveSet primitives);

    // A new gesture when the tracker's current position matches, null otherwise.
    GesturePtr update(const PositionTrackerPtr& tracker);
    const std::string& get_name() const { return _name; }
    const PrimitiveSet& get_primitives() const { return _primitives; }
    bool _check_position(const Position* position) const;

private:
    const std::string _name;
    const GestureClass _gesture_class;
    const PrimitiveSet _primitives;
};

using GestureFactoryPtr = std::shared_ptr<GestureFactory>;

}  // namespace zv

template <>
struct std::hash<zv::Primitive> {
    size_t operator()(const zv::Primitive& p) const noexcept {
        return std::hash<std::string>()(p.name()) * 2 + (p.state() ? 1 : 0);
    }
};
