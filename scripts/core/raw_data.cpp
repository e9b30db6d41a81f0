/*
 * Files landmarks under body part and landmark names and answers lookups with shared maps or
 * pointers. A landmark map keeps its entries in order beside an index from name to position, while
 * the frame's container scans a short list of body parts. Adding writes through the shared map, so
 * whoever holds that map sees the change.
 */
#include "scripts/core/raw_data.h"

#include "scripts/core/errors.h"

namespace zv {

void LandmarkMap::set(const std::string& name, std::optional<Coords> coordinates) {
    auto it = index_.find(name);
    if (it != index_.end()) {
        entries_[it->second].coordinates = std::move(coordinates);
        return;
    }
    // The size before the push is the position the new entry will take: the third landmark is
    // indexed as 2.
    index_.emplace(name, entries_.size());
    entries_.push_back(Entry{name, std::move(coordinates)});
}

const Coords* LandmarkMap::get(const std::string& name) const {
    auto it = index_.find(name);
    if (it == index_.end()) return nullptr;
    const auto& coords = entries_[it->second].coordinates;
    // A landmark held without coordinates gives null just like an unknown one; `contains` tells
    // them apart.
    return coords ? &*coords : nullptr;
}

void RawData::add_landmark(const std::string& bodypart_name, const std::string& landmark_name,
                           std::optional<Coords> coordinates) {
    auto map = get_data(bodypart_name);
    if (!map) {
        map = std::make_shared<LandmarkMap>();
        _data.emplace_back(bodypart_name, map);
    }
    map->set(landmark_name, std::move(coordinates));
}

void RawData::combine(const RawData& raw_data) {
    // Every name is checked before anything is added, so a clash on the last body part still
    // leaves this instance unchanged.
    for (const auto& [name, map] : raw_data._data) {
        if (get_data(name))
            throw RuntimeError({"Attempt to combine two RawData instances that contain the same body parts"});
    }
    // Copy first: `raw_data` may be this very instance (then it is empty here).
    auto taken = raw_data._data;
    for (auto& entry : taken) _data.push_back(std::move(entry));
}

NameSet RawData::get_bodyparts() const {
    NameSet names;
    for (const auto& entry : _data) names.insert(entry.first);
    return names;
}

LandmarkMapPtr RawData::get_data(const std::string& bodypart_name) const {
    for (const auto& [name, map] : _data)
        if (name == bodypart_name) return map;
    return nullptr;
}

const Coords* RawData::get_landmark(const std::string& bodypart_name, const std::string& landmark_name) const {
    for (const auto& [name, map] : _data)
        if (name == bodypart_name) return map->get(landmark_name);
    return nullptr;
}

}  // namespace zv
