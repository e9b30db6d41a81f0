#pragma once
// The face in one frame: its landmarks, its facial measures and the twelve face and nose
// primitives decided from calibrated thresholds and the nose box. A smile is told by how much
// wider the mouth is than at the face's own rest (resting_face.h), learned from the frames before
// and carried from position to position ("mouth_widening" among the measures). An expression (and a head turn)
// begins when its measure passes its threshold and ends only when the measure passes back beyond
// its release value ("modules/head/release"): a measure that jitters at the threshold does not
// begin and end the expression frame after frame.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "scripts/core/position.h"
#include "scripts/tools/value.h"

namespace zv {

class RestingFace;
class Settings;
struct HeadSettings;

class HeadPosition : public Position {
public:
    static constexpr size_t PRIMITIVE_COUNT = 12;
    // The primitive names in the order they are computed.
    static const std::array<std::string, PRIMITIVE_COUNT>& primitive_names();

    // With the head settings (below). `previous` is the face's position in the frame before
    // (null: none), whose expressions keep theirs between threshold and release.
    HeadPosition(LandmarkMapPtr raw_data, UsedPrimitives used_primitives, const HeadSettings& settings,
                 const Position* previous = nullptr);
    // Reads the head settings being read (`Settings::reading`): for positions built outside a
    // module.
    HeadPosition(LandmarkMapPtr raw_data, UsedPrimitives used_primitives = nullptr,
                 const Position* previous = nullptr);

    PrimitiveState get_primitive(const std::string& name) const override;
    const Coords* get_landmark(const std::string& name) const override;
    const NameSet& get_primitives_names() const override;

    // The facial measures (empty without landmarks), with "mouth_widening": the mouth's width
    // over its width at rest.
    const Value& get_biometrics() const { return _biometrics; }
    // Whether an expression or turn primitive's measure is past its threshold in this frame, not
    // only held between threshold and release; none for other names and without landmarks.
    PrimitiveState beyond_threshold(const std::string& primitive) const;

    // Fails, naming the key, when a setting of the settings being read that every face position
    // reads is not a number, or when a release value lies beyond its threshold (ValueError).
    static void check_settings();

    struct NoseBox {
        double size;      // half-extent, a fraction of both axes
        double centre_x;  // fractions of the frame
        double centre_y;
    };
    // The seven expression and turn states (the first seven names) from measures B and the
    // "modules/head" dict T (thresholds and their "release" dict), given whether each state held
    // in the frame before: a state begins strictly beyond its threshold and holds until its
    // measure is back at its release value. "smiling" never holds with "open_mouth". KeyError
    // for a missing measure or setting.
    static std::array<bool, 7> face_states(const Value& biometrics, const Value& thresholds,
                                           const std::array<bool, 7>& was = {});
    // "nose_right", "nose_left", "nose_up", "nose_down": strictly outside the box.
    static std::array<bool, 4> nose_directions(double nose_x, double nose_y, const NoseBox& box);

private:
    LandmarkMapPtr _landmarks;
    UsedPrimitives _used_primitives;
    std::array<std::optional<bool>, PRIMITIVE_COUNT> _primitives{};
    std::array<std::optional<bool>, 7> _beyond{};
    std::shared_ptr<const RestingFace> _rest;
    Value _biometrics = Value::dict();
    Value _calibration_metrics;
};

// What a face position reads of the settings, read and checked once (not per position):
// "modules/head", its thresholds numbers and each release on the near side of its threshold,
// and the nose box.
struct HeadSettings {
    Value thresholds;  // "modules/head" as the settings hold it, checked
    HeadPosition::NoseBox box{};

    // The error names the key path.
    static HeadSettings read(const Settings& settings);
};

}  // namespace zv
