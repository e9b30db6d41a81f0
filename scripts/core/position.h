#pragma once
// The state of one body part in one frame, and the tracker that follows a body part from
// frame to frame and reports which primitives changed.
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "scripts/core/name_set.h"
#include "scripts/core/raw_data.h"

namespace zv {

// True, false, or none (not calculated). None never equals a required state.
using PrimitiveState = std::optional<bool>;

// The primitive names a module's gestures use, shared by every tracker of the module in a frame.
using UsedPrimitives = std::shared_ptr<const NameSet>;

// How the tracker came by a body part's position in one frame. Only a seen position may start
// something (a gesture, a press, a click, a count, a key); a held one keeps what is under way.
enum class Sight {
    seen,  // the detector found the body part in this frame
    held,  // lost for no longer than the tracker's dropout time: the position last seen, held
    lost,  // not found, and lost too long to be held: no landmarks and no states
};

// Abstract base of every module's position. Subclasses are built from the body part's
// landmark map (null when the body part was not detected) and the primitives in use (null:
// every primitive the class defines). A subclass may calculate a primitive on first request,
// so the queries are const with the subclass keeping its cache mutable.
class Position {
public:
    virtual ~Position() = default;

    // The state if calculated, none otherwise (also for names that are not primitives).
    virtual PrimitiveState get_primitive(const std::string& name) const;
    // Null when the landmark was not given to the position.
    virtual const Coords* get_landmark(const std::string& name) const;
    // The names the position calculates; the same set on every call.
    virtual const NameSet& get_primitives_names() const;

    // Stamped by the tracker that made the position; seen for one built any other way.
    Sight get_sight() const { return _sight; }
    bool is_seen() const { return _sight == Sight::seen; }
    bool is_held() const { return _sight == Sight::held; }
    // Seen, and the first position seen since the tracker began or since the body part was gone
    // longer than its away time: whoever it is, they start afresh.
    bool is_new_start() const { return _new_start; }
    // Seen, and the first position seen after the body part was lost (not held) for no longer
    // than its away time: the person who was lost, back.
    bool is_return() const { return _return; }
    // Which person the tracker took the body part for: a new number at each new start, so that
    // an event can tell whoever it last saw from someone taken up since. 0 outside a tracker.
    int64_t get_person() const { return _person; }

protected:
    Position() = default;

private:
    friend class PositionTracker;
    Sight _sight = Sight::seen;
    bool _new_start = false;
    bool _return = false;
    int64_t _person = 0;
};

using PositionPtr = std::shared_ptr<const Position>;
// How a module kind builds its positions: (landmarks or null, used primitives or null, the body
// part's previous position or null). The previous position lets a state that is decided with a
// threshold band (threshold_band.h) keep what it was; it is valid only while the new position is
// built, and a position must not keep it.
using PositionClass = std::function<PositionPtr(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives,
                                                const Position* previous)>;

// A position class that takes the previous position as a third constructor argument is given it.
template <class P>
PositionClass position_class() {
    return [](const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives,
              const Position* previous) -> PositionPtr {
        if constexpr (std::is_constructible_v<P, const LandmarkMapPtr&, const UsedPrimitives&, const Position*>)
            return std::make_shared<P>(raw_data, used_primitives, previous);
        else
            return std::make_shared<P>(raw_data, used_primitives);
    };
}

// Whether a previous position (null: none) held the primitive true.
inline bool was_true(const Position* previous, const std::string& primitive) {
    return previous && previous->get_primitive(primitive) == PrimitiveState(true);
}

class PositionTracker {
public:
    // An empty `position_class` stands for the bare base, which cannot be built. A body part that
    // a detector loses for no longer than `dropout_time` seconds (on `monotonic_seconds`) after
    // it was last seen is held meanwhile: a webcam's tracker drops a hand or a body for a frame
    // or two, and a held gesture must not end and begin again for it. A body part lost longer
    // ends everything it held at once. Zero holds nothing.
    // A body part unseen for longer than `away_time` seconds (at least the dropout time) is gone:
    // a detector that follows one person may then take up another (see `is_gone`).
    PositionTracker(std::string name, PositionClass position_class, double dropout_time = 0.0,
                    double away_time = 0.0);

    // Builds this frame's position and returns the names of the primitives that changed. While a
    // loss is bridged, the position is the one last seen, held (Sight::held): it answers as that
    // one did, so nothing changes and no gesture begins or ends; other primitives asked for
    // meanwhile (a mode switch) have no state until the body part is seen again.
    NameSet update(const RawData& raw_data, const UsedPrimitives& used_primitives = nullptr);
    const std::string& get_name() const { return _name; }
    // Null before the first update and after a reset. Each update makes a new one, also while
    // it holds the position last seen.
    PositionPtr get_current_position() const { return _current_position; }
    // Forgets the current position; returns the names that changed by it.
    NameSet reset();
    double get_dropout_time() const { return _dropout_time; }
    double get_away_time() const { return _away_time; }
    // Whether the body part has been unseen for longer than the away time, or not seen since the
    // tracker began or was reset: whoever is seen next is a new start.
    bool is_gone() const;
    // Between frames: new times (settings taken up); the away time is never below the dropout time.
    void set_times(double dropout_time, double away_time) {
        _dropout_time = dropout_time;
        _away_time = std::max(away_time, dropout_time);
    }

protected:
    NameSet _compare_primitives(const Position* new_position) const;

private:
    bool _bridges_dropout() const;

    const std::string _name;
    PositionPtr _current_position;
    const PositionClass _position_class;
    double _dropout_time;
    double _away_time;
    // The position last seen (none once the body part is lost, not held), and when it was seen.
    PositionPtr _last_seen_position;
    std::optional<double> _last_seen;
    int64_t _person = 0;
};

using PositionTrackerPtr = std::shared_ptr<PositionTracker>;

}  // namespace zv
