#pragma once
#include <string>
#include <vector>

#include "scripts/core/raw_data.h"

namespace zv::test {

// The landmark names of a map, in its order.
inline std::vector<std::string> names_of(const LandmarkMap& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) names.push_back(entry.name);
    return names;
}

}  // namespace zv::test
