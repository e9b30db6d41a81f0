/*
 * Wraps one frame's eye landmarks as a position whose two primitives are settled once, at
 * construction.
 */
#include "scripts/eye_module/eye_position.h"

namespace zv {

EyePosition::EyePosition(LandmarkMapPtr raw_eye_data, UsedPrimitives used_primitives)
    : _landmarks(std::move(raw_eye_data)), _used_primitives(std::move(used_primitives)) {
    // Both flags then stay unset, which differs from false: nothing was calculated.
    if (!_landmarks) return;
    // An empty value counts as not measured, since the detector stores "nose3D" even without a
    // nose.
    auto measured = [this](const char* name) {
        const Coords* value = get_landmark(name);
        return value && !value->empty();
    };
    _gaze = measured("eye_gaze");
    _nose3d = measured("nose3D");
}

PrimitiveState EyePosition::get_primitive(const std::string& name) const {
    if (name == "gaze") return _gaze;
    if (name == "nose3d") return _nose3d;
    return std::nullopt;
}

const Coords* EyePosition::get_landmark(const std::string& name) const {
    return _landmarks ? _landmarks->get(name) : nullptr;
}

const NameSet& EyePosition::get_primitives_names() const {
    static const NameSet none;
    return _used_primitives ? *_used_primitives : none;
}

}  // namespace zv
