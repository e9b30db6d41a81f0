#pragma once
// The eye in one frame: its landmarks as the detector wrote them, and the primitives "gaze" (a
// gaze vector was measured) and "nose3d" (a 3D nose was found).
#include <optional>
#include <string>

#include "scripts/core/position.h"

namespace zv {

class EyePosition : public Position {
public:
    EyePosition(LandmarkMapPtr raw_eye_data, UsedPrimitives used_primitives = nullptr);

    PrimitiveState get_primitive(const std::string& name) const override;
    const Coords* get_landmark(const std::string& name) const override;
    // The primitives in use as given (empty when none were given).
    const NameSet& get_primitives_names() const override;

private:
    LandmarkMapPtr _landmarks;
    UsedPrimitives _used_primitives;
    // Both calculated whenever there are landmarks.
    std::optional<bool> _gaze;
    std::optional<bool> _nose3d;
};

}  // namespace zv
