#pragma once
// One hand in one frame: its landmarks and the 22 hand primitives computed from them.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "scripts/core/position.h"

namespace zv {

class Settings;

// Euclidean distance of two coordinate arrays over all their components (depth included).
double dist(const Coords& x, const Coords& y);

// How near a finger's tip is to the thumb tip: their distance over the palm's perimeter, the
// measure its pinch is told by. None for the thumb itself and for a position without the landmarks.
std::optional<double> pinch_ratio(const Position& hand, const std::string& finger);

// The hand settings of config.json a position works with.
struct HandSettings {
    double pinch_sensitivity = 0.0;
    double scissor_sensitivity = 0.0;
    double threshold_distance = 0.0;
    // Where a pinch lets go again: a pinched finger stays pinched until its ratio reaches this
    // (never less than `pinch_sensitivity`), so the tracker's jitter at the threshold does not
    // make one pinch into several.
    double pinch_release_sensitivity = 0.0;

    // Reads "modules/hand/position_pinch_sensitivity", "..._scissor_sensitivity",
    // "..._threshold_distance" and "..._pinch_release_sensitivity", in this order; a release
    // below the pinch sensitivity is a ValueError naming the key.
    static HandSettings read(const Settings& settings);
};

class HandPosition : public Position {
public:
    static constexpr size_t PRIMITIVE_COUNT = 22;
    // The primitive names in calculation-table order.
    static const std::array<std::string, PRIMITIVE_COUNT>& primitive_names();
    // Fails with the invalid-primitive error for a name the calculation table lacks.
    static void check_primitive_name(const std::string& name);

    // Reads the hand settings being read (`Settings::reading`): for building positions
    // outside a module. `previous` is the same hand's position of the frame before (null: none);
    // it is read here only, for the pinches it held.
    explicit HandPosition(LandmarkMapPtr raw_hand_data, UsedPrimitives used_primitives = nullptr,
                          const Position* previous = nullptr);
    HandPosition(LandmarkMapPtr raw_hand_data, UsedPrimitives used_primitives, const HandSettings& settings,
                 const Position* previous = nullptr);

    PrimitiveState get_primitive(const std::string& name) const override;
    const Coords* get_landmark(const std::string& name) const override;
    const NameSet& get_primitives_names() const override;

    double get_landmarks_distance(const std::string& name1, const std::string& name2) const;
    std::optional<double> get_palm_height() const;
    double get_palm_scalar() const;
    std::optional<bool> get_finger_tilted_left(const std::string& finger_name) const;
    std::optional<bool> get_finger_tilted_right(const std::string& finger_name) const;

    // The fold threshold in use (1.1 palm widths once landmarks are given).
    double threshold_distance() const { return _threshold_distance; }

    // The 18 landmarks of a hand, in detector order: 16 joints, then the two derived points.
    enum Point : int {
        thumb_tip, index_tip, middle_tip, ring_tip, pinky_tip,
        thumb_base, index_base, middle_base, ring_base, pinky_base,
        wrist,
        thumb_upperj, index_upperj, middle_upperj, ring_upperj, pinky_upperj,
        palm_center, palm_normal,
        POINT_COUNT
    };
    static const std::array<std::string, POINT_COUNT>& point_names();

private:
    void _remember_pinches(const Position* previous);
    void _calculate_primitives();
    void _calculate_primitive(size_t index) const;
    void _update_threshold_distance();
    const Coords& point(Point p) const;
    double d(Point a, Point b) const { return dist(point(a), point(b)); }
    double palm_scalar() const;
    bool pinched(int finger) const;

    double _pinch_sensitivity;
    double _scissor_sensitivity;
    double _threshold_distance;
    double _pinch_release_sensitivity;
    LandmarkMapPtr _landmarks;
    // Which fingers the previous position held pinched (thumb first), for the pinch band.
    std::array<bool, 5> _was_pinched{};
    // Resolved once: null for a landmark the map lacks.
    std::array<const Coords*, POINT_COUNT> _points{};
    mutable std::array<std::optional<bool>, PRIMITIVE_COUNT> _primitives{};
    UsedPrimitives _used_primitives;
};

}  // namespace zv
