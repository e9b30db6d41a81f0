#pragma once
// The landmarks of one camera frame: body part (tracker) name -> landmark name -> coordinates.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scripts/core/name_set.h"

namespace zv {

// A detector's coordinates, stored as given: [x, y] or [x, y, z] in the detector's units.
using Coords = std::vector<double>;

// One body part's landmarks in the order they were first added. A landmark may have no
// coordinates (the speech detector's phrase). Entries are never removed, so pointers handed
// out by `get` stay valid for the map's life.
class LandmarkMap {
public:
    struct Entry {
        std::string name;
        std::optional<Coords> coordinates;
    };

    // Replaces the coordinates of a landmark already held.
    void set(const std::string& name, std::optional<Coords> coordinates);
    // Null when the landmark is not held or has no coordinates.
    const Coords* get(const std::string& name) const;
    bool contains(const std::string& name) const { return index_.count(name) != 0; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::deque<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::deque<Entry>::const_iterator end() const { return entries_.end(); }

private:
    std::deque<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// Landmark maps are shared, never copied: positions keep the map of their frame.
using LandmarkMapPtr = std::shared_ptr<LandmarkMap>;

class RawData {
public:
    RawData() = default;

    void add_landmark(const std::string& bodypart_name, const std::string& landmark_name,
                      std::optional<Coords> coordinates);
    // Takes over every body part of `raw_data` (the same map objects). Refused, with nothing
    // taken over, when the two share a body part.
    void combine(const RawData& raw_data);
    NameSet get_bodyparts() const;
    // Null when the body part is not held.
    LandmarkMapPtr get_data(const std::string& bodypart_name) const;
    // Null when the body part or the landmark is not held, or the landmark has no coordinates.
    const Coords* get_landmark(const std::string& bodypart_name, const std::string& landmark_name) const;

private:
    // At most a handful of body parts per frame: a vector in insertion order.
    std::vector<std::pair<std::string, LandmarkMapPtr>> _data;
};

}  // namespace zv
