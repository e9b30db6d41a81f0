#pragma once
// The input module base, the landmark detector interface, and the module kind: what every
// instance of one module kind shares (tracker names, the classes it builds, the once-per-kind
// pre-initialisation and calibration), usable before any instance exists.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/core/gesture.h"
#include "scripts/core/name_set.h"
#include "scripts/core/position.h"
#include "scripts/core/raw_data.h"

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
    // definition or a missing setting fails at the mode switch rather than in every frame.
    std::function<void(const std::string& gesture_name, const PrimitiveSet& primitives)> check_gesture;
    // The config.json key of how long (seconds) a body part the detector loses keeps its last
    // position (see `PositionTracker`), read when a module is built; empty: never kept.
    std::string dropout_setting;
    // The config.json key of how long (seconds) the person followed may be unseen before
    // another is taken up (`PositionTracker::is_gone`), read when a module is built; empty:
    // gone once lost.
    std::string away_setting;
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

// Module name ("hand", "head", "body", "eye", "speech") -> kind. Each input-module package
// registers its kind when it loads; the gesture loader builds modules from this table.
void register_module_kind(const std::string& module_name, ModuleKind& kind);
void unregister_module_kind(const std::string& module_name);
// Null when no kind is registered under the name.
ModuleKind* find_module_kind(const std::string& module_name);
std::vector<std::string> module_kind_names();

class Module {
public:
    explicit Module(ModuleKind& kind);
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The gestures that began in this frame; nothing runs while the module is inactive.
    GestureList update_and_get_activated_gestures(RawData& frame_data, const cv::Mat& image);
    void add_gesture(const std::string& gesture_name, PrimitiveSet primitives);
    // KeyError for a name that was never added.
    void remove_gesture(const std::string& gesture_name);
    NameSet get_currently_used_primitives() const { return *_used_primitives; }
    // Resets every tracker. Kinds that override it must still call this.
    virtual void reset();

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
    void _refresh_used_primitives();
    // The keys of `_primitive_to_gesture_factories`, shared by the trackers' positions.
    UsedPrimitives _used_primitives;
};

}  // namespace zv
