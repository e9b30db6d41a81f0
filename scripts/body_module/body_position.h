#pragma once
// The body in one frame: extremity-trigger primitives (a wrist, an ankle or the nose the tracker
// sees, inside the disc the preview draws around a configured point, a wrist or an ankle only
// while the body is not moving across the picture) and, with a full pose,
// exercise-state primitives from the shared pose classifier, smoothed over recent frames. Both
// kinds keep their state between the two values of a band, given the previous position.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "scripts/body_module/classification/classification_smoothing.h"
#include "scripts/body_module/classification/pose_classification.h"
#include "scripts/core/gesture.h"
#include "scripts/core/position.h"
#include "scripts/core/threshold_band.h"

namespace zv {

class Settings;
struct BodySettings;

class BodyPosition : public Position {
public:
    // The one classifier and smoother of the process, installed by the body module's
    // pre-initialisation (tests may install their own).
    static inline std::shared_ptr<PoseClassification> pose_classification;
    static inline std::shared_ptr<EMASmoothing> filtered_pose_classification;

    // Reads "modules/body/mode", the exercise names of that mode and the trigger names. Run once
    // when the body package loads; again only to pick up another configuration in tests.
    static void load_class_config();
    static const std::string& exercise_mode();
    // The exercise names of the mode at load and "idle".
    static const NameSet& exercise_primitives();
    // Every trigger name at load.
    static const NameSet& extremity_primitives();
    // Both: the names tested when no used set is given.
    static const NameSet& primitive_names();

    // Refuses, naming it, a gesture whose primitive is neither a trigger, "idle" nor a class of
    // the installed classifier, and a used trigger (of the settings being read) without a
    // detector landmark or two coordinates.
    static void check_gesture(const std::string& gesture_name, const PrimitiveSet& primitives);

    // `raw_body_data`: the frame's "body" landmarks or null; `used_primitives`: null tests
    // every trigger and keeps `primitive_names()`; `settings`: the body settings, whose triggers
    // must hold every used one; `previous`: the body's previous position or null, read only here.
    BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives, const BodySettings& settings,
                 const Position* previous = nullptr);
    // Reads the body settings being read (`Settings::reading`): for positions built outside a
    // module.
    BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives = nullptr,
                 const Position* previous = nullptr);

    PrimitiveState get_primitive(const std::string& name) const override;
    // The used set; after a classification it holds "idle" as well.
    const NameSet& get_primitives_names() const override;

    struct TouchTest {
        double radius;          // of the disc, pixels ("modules/body/extremity_circle_radius")
        double band;            // how far beyond it a touching limb may go ("extremity_circle_band")
        double min_visibility;  // "modules/body/extremity_visibility_threshold"
    };
    // An extremity trigger: the detector landmark that touches it and its centre.
    struct Trigger {
        std::string landmark;
        cv::Point2d point;
    };
    // Whether a landmark (x, y[, z, visibility]) touches the disc around `centre`, given whether
    // it touched in the previous frame: seen (visibility above the threshold; a touching limb
    // lets go at half of it) and nearer the centre than the radius (a touching one lets go only
    // at the radius and band), every coordinate truncated toward zero first.
    static bool touches(const cv::Point2d& centre, const Coords& landmark, const TouchTest& test, bool was);
    // The rows the classifier is given: every landmark of the map, in its order.
    static LandmarkArray _convert_data_to_numpy_arr(const LandmarkMap& raw_body_data);

private:
    void _follow_stride(const BodyPosition* previous);
    void _calculate_extremity_primitives(const BodySettings& settings, const BodyPosition* previous);
    void _calculate_exercise_primitives(const BodySettings& settings, const BodyPosition* previous);
    const NameSet& used() const;

    LandmarkMapPtr _data;
    UsedPrimitives _used_primitives;
    std::optional<NameSet> _classified_names;  // the used set with "idle", once classified
    bool _classified = false;                  // exercise states decided from this frame's pose
    std::map<std::string, bool> _primitives;
    // Where the body has been across the picture lately: (time on `monotonic_seconds`, x) of the
    // hips' middle with a full pose (`_stride_of_hips`), of the nose without.
    std::vector<std::pair<double, double>> _stride;
    bool _stride_of_hips = false;
    // The body moves across the picture (walking in or out of it): a hand or a foot it carries
    // through a circle touches nothing, as the person did not reach for it.
    bool _crossing = false;
};

// What a body position reads of the settings, read and checked once (not per position): the
// band of the exercise states' scores, the touch test, the triggers in use and the body mode
// whose pose samples classify. The bands are built here, so one the wrong way round (a negative
// band width) is refused here.
struct BodySettings {
    ThresholdBand confidence{0.0, 0.0};
    BodyPosition::TouchTest touch{};
    std::map<std::string, BodyPosition::Trigger> triggers;  // the extremity triggers in use
    bool equipment = false;                                 // "modules/body/mode" is "equipment"

    // `used_primitives`: the primitives in use, whose triggers are read (all when null). The
    // error names the key path.
    static BodySettings read(const Settings& settings, const NameSet* used_primitives);
};

}  // namespace zv
