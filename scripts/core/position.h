#pragma once
// The state of one body part in one frame, and the tracker that follows a body part from
// frame to frame and reports which primitives changed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "scripts/core/name_set.h"
#include "scripts/core/raw_data.h"

namespace zv {

// True, false, or none (not calculated). None never equals a required state.
using PrimitiveState = std::optional<bool>;

// The primitive names a module's gestures use, shared by every tracker of the module in a frame.
using UsedPrimitives = std::shared_ptr<const NameSet>;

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

protected:
    Position() = default;
};

using PositionPtr = std::shared_ptr<const Position>;
// How a module kind builds its positions: (landmarks or null, used primitives or null).
using PositionClass = std::function<PositionPtr(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives)>;

template <class P>
PositionClass position_class() {
    return [](const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives) -> PositionPtr {
        return std::make_shared<P>(raw_data, used_primitives);
    };
}

class PositionTracker {
public:
    // An empty `position_class` stands for the bare base, which cannot be built.
    PositionTracker(std::string name, PositionClass position_class);

    // Builds this frame's position and returns the names of the primitives that changed.
    NameSet update(const RawData& raw_data, const UsedPrimitives& used_primitives = nullptr);
    const std::string& get_name() const { return _name; }
    // Null before the first update and after a reset.
    PositionPtr get_current_position() const { return _current_position; }
    // Forgets the current position; returns the names that changed by it.
    NameSet reset();

protected:
    NameSet _compare_primitives(const Position* new_position) const;

private:
    const std::string _name;
    PositionPtr _current_position;
    const PositionClass _position_class;
};

using PositionTrackerPtr = std::shared_ptr<PositionTracker>;

}  // namespace zv
