#pragma once
// The input module base, the landmark detector interface, and the module kind: what every
// instance of one module kind shares (tracker names, the classes it builds, the once-per-kind
// pre-initialisation and calibration), usable before any instance exists.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/core/gesture.h"
#include "scripts/core/name_set.h"
#include "scripts/core/position.h"
#include "scripts/core/raw_data.h"
#include "scripts/tools/config.h"

namespace zv {

class LandmarkDetector {
public:
    virtual ~LandmarkDetector() = default;
    // Adds every landmark found in `image` under the module's tracker names.
    virtual void get_raw_data(RawData& raw_data, const cv::Mat& image);
    // The module's trackers, by body part; the module gives them when it is built.
    void set_trackers(const std::map<std::string, PositionTrackerPtr>* trackers) { _trackers = trackers; }

protected:
    LandmarkDetector() = default;
    // Whether a detector that follows one person may write another for the body part: its
    // tracker says the person followed is gone (PositionTracker::is_gone). True without trackers.
    bool _may_take_up(const std::string& body_part) const;

private:
    const std::map<std::string, PositionTrackerPtr>* _trackers = nullptr;
};

using LandmarkDetectorClass = std::function<std::unique_ptr<LandmarkDetector>()>;

template <class D>
LandmarkDetectorClass landmark_detector_class() {
    return []() -> std::unique_ptr<LandmarkDetector> { return std::make_unique<D>(); };
}

class Module;
using ModulePtr = std::shared_ptr<Module>;

// What a module's positions and gestures use of the settings: read and checked when the module
// is built, when a gesture is added and whenever saved settings are taken up, never in a frame.
// A kind whose positions read settings of their own derives its settings from this.
struct ModuleSettings {
    virtual ~ModuleSettings() = default;
    double dropout_time = 0.0;             // the kind's `dropout_setting`
    double away_time = 0.0;                // the kind's `away_setting`
    std::optional<size_t> max_positions;   // the kind's `queue_setting`; none keeps every position
};
using ModuleSettingsPtr = std::shared_ptr<const ModuleSettings>;

// One module kind. Kinds are long-lived objects (a function-local static per kind); the
// members left empty take the base's behaviour.
struct ModuleKind {
    std::string name;  // the kind's class name, for reports ("HandModule")
    NameSet tracker_names;
    PositionClass position_class;                   // empty: the bare base (cannot be built)
    GestureClass gesture_class;                     // empty: `Gesture` with no bound
    LandmarkDetectorClass landmark_detector_class;  // empty: the interface (cannot be built)
    std::function<void()> do_pre_initialization;    // slow set-up shared by the kind's instances
    std::function<void()> do_calibrate;
    // Checks a gesture's definition when it is added to a module of the kind, so a bad
    // definition fails at the mode switch rather than in every frame.
    std::function<void(const std::string& gesture_name, const PrimitiveSet& primitives)> check_gesture;
    // The config.json key of how long (seconds) a body part the detector loses keeps its last
    // position (see `PositionTracker`), read with the module's settings; empty: never kept.
    std::string dropout_setting;
    // The config.json key of how long (seconds) the person followed may be unseen before
    // another is taken up (`PositionTracker::is_gone`), read with the module's settings; empty:
    // gone once lost.
    std::string away_setting;
    // The config.json key of how many positions a gesture keeps, read with the module's
    // settings; empty: every position.
    std::string queue_setting;
    // Reads and checks, from a snapshot, what the kind's positions use for the primitives in
    // use (the error names the key path); null: nothing beyond the base's. The module fills in
    // the base's fields.
    std::function<std::shared_ptr<ModuleSettings>(const Settings& settings, const NameSet& used_primitives)>
        read_settings;
    // Builds a position with the module's settings in force; a kind with `read_settings` sets it
    // in place of `position_class` (`read_position_settings` sets both).
    std::function<PositionPtr(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives,
                              const Position* previous, const ModuleSettings& settings)>
        settings_position_class;
    // Builds a module of the kind; needed only by kinds that derive from `Module`.
    std::function<ModulePtr()> module_class;

    // Runs `do_pre_initialization` once; a hook that throws leaves the kind not pre-initialised.
    void pre_initialize();
    bool is_pre_initialized() const { return _pre_initialized; }
    void calibrate() const;
    // A new instance of the kind, built with no arguments.
    ModulePtr create();

    // For tests: forget that the kind was pre-initialised.
    void _reset_pre_initialized() { _pre_initialized = false; }

private:
    bool _pre_initialized = false;
};

// Sets a kind's `read_settings` and `settings_position_class` for positions P built with the
// settings of their own that `read(settings, used_primitives)` gives (P's settings type):
// P(landmarks, used primitives, those settings, previous).
template <class P, class Read>
void read_position_settings(ModuleKind& kind, Read read) {
    using Part = decltype(read(std::declval<const Settings&>(), std::declval<const NameSet&>()));
    struct WithPart : ModuleSettings {
        Part part;
    };
    kind.read_settings = [read](const Settings& settings, const NameSet& used_primitives) {
        auto read_now = std::make_shared<WithPart>();
        read_now->part = read(settings, used_primitives);
        return read_now;
    };
    kind.settings_position_class = [](const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives,
                                      const Position* previous, const ModuleSettings& settings) -> PositionPtr {
        return std::make_shared<P>(raw_data, used_primitives, static_cast<const WithPart&>(settings).part, previous);
    };
}

// Module name ("hand", "head", "body", "eye", "speech") -> kind. Each input-module package
// registers its kind when it loads; the gesture loader builds modules from this table.
void register_module_kind(const std::string& module_name, ModuleKind& kind);
void unregister_module_kind(const std::string& module_name);
// Null when no kind is registered under the name.
ModuleKind* find_module_kind(const std::string& module_name);
std::vector<std::string> module_kind_names();

class Module : public SettingsUser {
public:
    // Reads the module's settings from the settings being read (`Settings::reading`).
    explicit Module(ModuleKind& kind);

    // The gestures that began in this frame; nothing runs while the module is inactive.
    GestureList update_and_get_activated_gestures(RawData& frame_data, const cv::Mat& image);
    // Checks the definition and reads the module's settings again for the primitives it adds;
    // either failing, nothing changes.
    void add_gesture(const std::string& gesture_name, PrimitiveSet primitives);
    // KeyError for a name that was never added.
    void remove_gesture(const std::string& gesture_name);
    NameSet get_currently_used_primitives() const { return *_used_primitives; }
    // Resets every tracker. Kinds that override it must still call this.
    virtual void reset();

    // Reads the module's settings for the primitives in use; the commit puts them in force for
    // the next frame.
    SettingsCommit read_settings(const Settings& settings) const override;
    const ModuleSettings& settings() const { return *_settings->current; }

    ModuleKind& kind() const { return _kind; }
    const std::map<std::string, PositionTrackerPtr>& get_position_trackers() const { return _position_trackers; }
    bool is_active() const { return _active; }

protected:
    GestureList _update_trackers_and_factories(RawData& raw_data);
    IdentitySet<GestureFactory> _get_factories_to_update(const NameSet& changed_primitives) const;
    // After a gesture was added or removed: the primitives in use may have changed.
    virtual void _used_primitives_changed() {}

    ModuleKind& _kind;
    std::unordered_map<std::string, IdentitySet<GestureFactory>> _primitive_to_gesture_factories;
    std::unordered_map<std::string, GestureFactoryPtr> _gesture_name_to_factory;
    std::map<std::string, PositionTrackerPtr> _position_trackers;
    std::unique_ptr<LandmarkDetector> _landmark_detector;
    bool _active = false;

private:
    struct SettingsInForce {
        ModuleSettingsPtr current;
    };
    ModuleSettingsPtr _read_settings(const Settings& settings, const NameSet& used_primitives) const;
    SettingsCommit _put_in_force(ModuleSettingsPtr settings) const;
    void _refresh_used_primitives();
    // The keys of `_primitive_to_gesture_factories`, shared by the trackers' positions.
    UsedPrimitives _used_primitives;
    // Shared with the position and gesture classes the module gives its trackers and factories;
    // changed only between frames.
    std::shared_ptr<SettingsInForce> _settings = std::make_shared<SettingsInForce>();
};

}  // namespace zv
