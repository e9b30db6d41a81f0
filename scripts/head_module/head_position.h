#pragma once
// The face in one frame: its landmarks, its facial measures and the twelve face and nose
// primitives decided from calibrated thresholds and the nose box.
#include <array>
#include <optional>
#include <string>

#include "scripts/core/position.h"
#include "scripts/tools/value.h"

namespace zv {

class HeadPosition : public Position {
public:
    static constexpr size_t PRIMITIVE_COUNT = 12;
    // The primitive names in the order they are computed.
    static const std::array<std::string, PRIMITIVE_COUNT>& primitive_names();

    // Reads "modules/head" always, the nose-box settings when there are landmarks.
    HeadPosition(LandmarkMapPtr raw_data, UsedPrimitives used_primitives = nullptr);

    PrimitiveState get_primitive(const std::string& name) const override;
    const Coords* get_landmark(const std::string& name) const override;
    const NameSet& get_primitives_names() const override;

    // The facial measures (empty without landmarks).
    const Value& get_biometrics() const { return _biometrics; }

    // Fails, naming the key, when a setting that every face position reads is missing or not
    // a number.
    static void check_settings();

    struct NoseBox {
        double size;      // half-extent, a fraction of both axes
        double centre_x;  // fractions of the frame
        double centre_y;
    };
    // The seven expression and turn states (the first seven names) from measures B and
    // thresholds T, both dicts; KeyError for a missing measure or threshold.
    static std::array<bool, 7> face_states(const Value& biometrics, const Value& thresholds);
    // "nose_right", "nose_left", "nose_up", "nose_down": strictly outside the box.
    static std::array<bool, 4> nose_directions(double nose_x, double nose_y, const NoseBox& box);

private:
    LandmarkMapPtr _landmarks;
    UsedPrimitives _used_primitives;
    std::array<std::optional<bool>, PRIMITIVE_COUNT> _primitives{};
    Value _biometrics = Value::dict();
    Value _calibration_metrics;
};

}  // namespace zv
