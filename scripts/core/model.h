#pragma once
// The per-frame pipeline: the loaded input modules, the events of the current mode, and the
// active gestures and events. All calls come from one thread, one at a time; with two or more
// modules each module's detection runs on a worker thread of its own.
//
// Order within a frame: the modules create the frame's new gestures; each is announced to its
// events; every active gesture is updated; then every active event is updated once, in the
// order of `events()` (the current mode's own order, see `order_events`), never in the order
// events happened to become active. So an event listed before another acts first in every
// frame: a re-centring listed before the pointer it re-centres moves the reference before the
// pointer measures from it, whichever of the two woke up last.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/core/errors.h"
#include "scripts/core/gesture.h"
#include "scripts/core/gesture_event.h"
#include "scripts/core/module.h"
#include "scripts/core/name_set.h"
#include "scripts/core/raw_data.h"

namespace zv {

class Model {
public:
    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Runs one frame through the modules, the active gestures and the active events; returns
    // every landmark the modules found. A module that fails in a frame, alone or beside others,
    // is reported on the console and adds no gesture in it; the frame goes on.
    RawData process_frame(const cv::Mat& frame);

    // Replaces a module of the same name in its place.
    void add_module(const std::string& module_name, ModulePtr module);
    std::vector<std::string> get_module_names() const;
    // The loaded module of that name, or null.
    ModulePtr get_module(const std::string& module_name) const;
    // Removes the leaving events, sets up and adds the new ones (each told of the gestures
    // already active through `notify_gesture_held`), then drops the gesture
    // definitions nobody listens to any more. Every leaving event is force-deactivated and taken
    // out even when one of them raises, and the switch is finished before the first error is
    // raised. A refused name or an error while adding stops the switch there.
    void switch_events(const NameSet& events_to_remove, const EventMap& events_to_add);
    // The first definition of a name wins; false when the name was defined already.
    bool add_gesture(const std::string& module_name, const std::string& gesture_name, const PrimitiveSet& primitives);
    void remove_gesture(const std::string& gesture_name);
    // Puts the events in the order of `names`; events not named keep their order after them.
    void order_events(const std::vector<std::string>& names);
    // Takes back gesture definitions that no event listens to yet, then whole modules: what a
    // load that failed half-way had added, so the model is as it was before it.
    void take_back(const std::vector<std::string>& gesture_names, const std::vector<std::string>& module_names);

    // Read-only views for the shell and for tests.
    const GestureSet& active_gestures() const { return _active_gestures; }
    const IdentitySet<GestureEvent>& active_events() const { return _active_events; }
    const EventMap& events() const { return _events; }

private:
    struct Worker;
    using ModuleList = std::vector<std::pair<std::string, ModulePtr>>;

    void _update_modules(RawData& frame_data, const cv::Mat& frame);
    void _thread_updating_modules(const ModuleList& modules, GestureList& new_gestures, RawData& frame_data,
                                  const cv::Mat& frame);
    static void _update_module(Module& module, GestureList& new_gestures, RawData& module_frame_data,
                               const cv::Mat& frame);
    // After a module's step: reports its error, unless it is the one reported last, and lets go
    // of what its trackers hold once it has failed several frames in a row (saying so once).
    void _step_ended(const std::string& module_name, Module& module, const std::optional<std::string>& failure);
    void _activate_gesture(const GesturePtr& gesture);
    void _deactivate_gesture(const GesturePtr& gesture);
    void _update_active_gestures();
    void _update_active_events();
    void _update_event_state(const GestureEventPtr& event);
    void _add_event(const std::string& event_name, const GestureEventPtr& event);
    // Takes the event out wholly even when its `force_deactivate` raises; that error goes to `releases`.
    void _remove_event(const std::string& event_name, ReleaseSteps& releases);
    IdentitySet<GestureEvent>* _listeners(const std::string& gesture_name);

    // Listener sets by gesture name; `_gesture_to_events_order` keeps their creation order.
    std::unordered_map<std::string, IdentitySet<GestureEvent>> _gesture_to_events;
    std::vector<std::string> _gesture_to_events_order;
    std::unordered_map<std::string, std::string> _gesture_to_module;
    GestureSet _active_gestures;
    IdentitySet<GestureEvent> _active_events;
    EventMap _events;
    ModuleList _modules;

    struct ModuleHealth {
        int failures = 0;      // frames in a row
        bool let_go = false;   // its trackers were let go and it has not run since
        std::string reported;  // the error last shown
    };
    std::unordered_map<std::string, ModuleHealth> _health;

    // Persistent workers, one per module position, started when first needed.
    std::vector<std::unique_ptr<Worker>> _workers;
};

}  // namespace zv
