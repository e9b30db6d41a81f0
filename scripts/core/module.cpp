/*
 * Keeps a process-wide table of module kinds and runs one input module: a detector writes
 * landmarks into the frame's data, trackers turn them into positions, and gesture factories
 * listening to the primitives that changed may begin gestures. The set of primitives in use is
 * derived from the factories and handed to the trackers on each update. Settings sit in a holder
 * shared with the position and gesture builders, so a replacement reaches them without rebuilding
 * anything. Settings changes go in two steps: reading and checking, which may throw, and then a
 * commit that puts them in force.
 */
#include "scripts/core/module.h"

#include <mutex>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {
// Function-local statics are built on first use, so a kind can register during static
// initialisation of another source file, whatever the order.
std::mutex& kinds_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::pair<std::string, ModuleKind*>>& kinds() {
    static std::vector<std::pair<std::string, ModuleKind*>> table;
    return table;
}
}  // namespace

// Stores only the address, so the kind must outlive its entry. Registering a name again swaps the
// pointer in place and keeps the name's position in `module_kind_names`.
void register_module_kind(const std::string& module_name, ModuleKind& kind) {
    std::lock_guard<std::mutex> lock(kinds_mutex());
    for (auto& entry : kinds())
        if (entry.first == module_name) {
            entry.second = &kind;
            return;
        }
    kinds().emplace_back(module_name, &kind);
}

void unregister_module_kind(const std::string& module_name) {
    std::lock_guard<std::mutex> lock(kinds_mutex());
    auto& table = kinds();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it->first == module_name) {
            table.erase(it);
            return;
        }
}

// The lock covers the lookup only; the caller uses the returned pointer after it is released.
ModuleKind* find_module_kind(const std::string& module_name) {
    std::lock_guard<std::mutex> lock(kinds_mutex());
    for (const auto& entry : kinds())
        if (entry.first == module_name) return entry.second;
    return nullptr;
}

std::vector<std::string> module_kind_names() {
    std::lock_guard<std::mutex> lock(kinds_mutex());
    std::vector<std::string> names;
    for (const auto& entry : kinds()) names.push_back(entry.first);
    return names;
}

void LandmarkDetector::get_raw_data(RawData&, const cv::Mat&) { throw NotImplementedError(); }

// A body part with no tracker of its own counts as free, just as when no trackers were set.
bool LandmarkDetector::_may_take_up(const std::string& body_part) const {
    if (!_trackers) return true;
    auto found = _trackers->find(body_part);
    return found == _trackers->end() || found->second->is_gone();
}

void ModuleKind::pre_initialize() {
    if (_pre_initialized) return;
    if (do_pre_initialization) do_pre_initialization();
    // Set only after the hook returns, so a throw leaves the next call to try again.
    _pre_initialized = true;
}

void ModuleKind::calibrate() const {
    if (do_calibrate) do_calibrate();
}

ModulePtr ModuleKind::create() {
    if (module_class) return module_class();
    return std::make_shared<Module>(*this);
}

Module::Module(ModuleKind& kind) : _kind(kind), _used_primitives(std::make_shared<const NameSet>()) {
    _kind.pre_initialize();
    // Must come before the trackers are built, since they take their times from it. No gesture
    // exists yet, hence the empty primitive set.
    _settings->current = _read_settings(Settings::reading(), {});
    PositionClass positions = _kind.position_class;
    if (_kind.settings_position_class)
        positions = [make = _kind.settings_position_class, in_force = _settings](
                        const LandmarkMapPtr& raw_data, const UsedPrimitives& used, const Position* previous) {
            return make(raw_data, used, previous, *in_force->current);
        };
    for (const auto& name : _kind.tracker_names)
        _position_trackers.emplace(name, std::make_shared<PositionTracker>(name, positions, _settings->current->dropout_time,
                                                                           _settings->current->away_time));
    if (!_kind.landmark_detector_class) throw NotImplementedError();
    _landmark_detector = _kind.landmark_detector_class();
    // The detector keeps a plain pointer to this map. The map is declared before the detector, so
    // it is destroyed after it.
    _landmark_detector->set_trackers(&_position_trackers);
    _active = false;
}

GestureList Module::update_and_get_activated_gestures(RawData& frame_data, const cv::Mat& image) {
    if (!_active) return {};
    // Detection comes first because the trackers read what it writes into `frame_data`.
    _landmark_detector->get_raw_data(frame_data, image);
    return _update_trackers_and_factories(frame_data);
}

GestureList Module::_update_trackers_and_factories(RawData& raw_data) {
    GestureList gestures;
    for (const auto& [name, tracker] : _position_trackers) {
        const NameSet changed = tracker->update(raw_data, _used_primitives);
        for (const auto& factory : _get_factories_to_update(changed)) {
            if (GesturePtr gesture = factory->update(tracker)) gestures.push_back(std::move(gesture));
        }
    }
    return gestures;
}

// Collects into a set so that a factory listening to several changed primitives is updated once
// per tracker: if `a` and `b` both changed and one gesture uses both, it appears once.
IdentitySet<GestureFactory> Module::_get_factories_to_update(const NameSet& changed_primitives) const {
    IdentitySet<GestureFactory> factories;
    for (const auto& name : changed_primitives) {
        auto it = _primitive_to_gesture_factories.find(name);
        if (it == _primitive_to_gesture_factories.end()) continue;
        for (const auto& factory : it->second) factories.insert(factory);
    }
    return factories;
}

ModuleSettingsPtr Module::_read_settings(const Settings& settings, const NameSet& used_primitives) const {
    std::shared_ptr<ModuleSettings> read =
        _kind.read_settings ? _kind.read_settings(settings, used_primitives) : std::make_shared<ModuleSettings>();
    if (!_kind.dropout_setting.empty()) read->dropout_time = settings.seconds(_kind.dropout_setting);
    if (!_kind.away_setting.empty()) {
        read->away_time = settings.number(_kind.away_setting);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too; 0
        // and 60 pass, 60.5 throws.
        if (!(read->away_time >= 0 && read->away_time <= 60))
            throw ValueError({"\"" + _kind.away_setting + "\" must be seconds from 0 to 60, not " +
                              Value(read->away_time).repr()});
    }
    if (!_kind.queue_setting.empty()) read->max_positions = position_queue_size(settings, _kind.queue_setting);
    return read;
}

// Changes nothing until the returned commit is called. The commit holds its own shared pointers to
// the holder and the trackers, so it doesn't depend on the module still existing.
SettingsCommit Module::_put_in_force(ModuleSettingsPtr settings) const {
    return [in_force = _settings, settings = std::move(settings), trackers = _position_trackers] {
        in_force->current = settings;
        for (const auto& [name, tracker] : trackers) tracker->set_times(settings->dropout_time, settings->away_time);
    };
}

SettingsCommit Module::read_settings(const Settings& settings) const {
    return _put_in_force(_read_settings(settings, *_used_primitives));
}

void Module::add_gesture(const std::string& gesture_name, PrimitiveSet primitives) {
    if (_kind.check_gesture) _kind.check_gesture(gesture_name, primitives);
    // Works on a copy joined with the new primitives: with `a` in use and a gesture needing `a`
    // and `b`, the settings are read for both. The definition check and this read come before any
    // member changes, so a throw from either leaves the module as it was.
    NameSet used = *_used_primitives;
    for (const auto& primitive : primitives) used.insert(primitive.name());
    const SettingsCommit settings = _put_in_force(_read_settings(Settings::reading(), used));
    _active = true;
    // A gesture keeps as many positions as the settings in force when it begins say.
    GestureClass gestures = [make = _kind.gesture_class, in_force = _settings](
                                const std::string& name, PositionChecker checker, PositionTrackerPtr tracker) {
        GesturePtr gesture = make ? make(name, std::move(checker), std::move(tracker))
                                  : std::make_shared<Gesture>(name, std::move(checker), std::move(tracker));
        gesture->set_max_positions(in_force->current->max_positions);
        return gesture;
    };
    auto factory = std::make_shared<GestureFactory>(gesture_name, std::move(gestures), std::move(primitives));
    _gesture_name_to_factory[gesture_name] = factory;
    // Goes through the factory's own set because `primitives` was moved into it above.
    for (const auto& primitive : factory->get_primitives())
        _primitive_to_gesture_factories[primitive.name()].insert(factory);
    _refresh_used_primitives();
    settings();
}

// Settings are not read again here; those in force stay until the next commit.
void Module::remove_gesture(const std::string& gesture_name) {
    auto found = _gesture_name_to_factory.find(gesture_name);
    if (found == _gesture_name_to_factory.end()) throw KeyError({gesture_name});
    // Keeps the factory alive and identifiable after its name entry is erased, for the search
    // through the listener sets below.
    GestureFactoryPtr factory = found->second;
    _gesture_name_to_factory.erase(found);
    // Emptied listener sets must go too, because the remaining keys are the primitives in use. If
    // one gesture uses `a` and `b` and another only `b`, removing the first drops `a` and keeps
    // `b`.
    for (auto it = _primitive_to_gesture_factories.begin(); it != _primitive_to_gesture_factories.end();) {
        if (it->second.erase(factory) && it->second.empty())
            it = _primitive_to_gesture_factories.erase(it);
        else
            ++it;
    }
    _refresh_used_primitives();
    // With no listeners left, updates return early and no longer touch the trackers, so their
    // state is cleared now rather than kept for the next gesture added.
    if (_primitive_to_gesture_factories.empty()) {
        reset();
        _active = false;
    }
}

void Module::reset() {
    for (const auto& [name, tracker] : _position_trackers) tracker->reset();
}

// Builds a new set and swaps the pointer instead of editing the shared one, so holders of the old
// set see no change. The hook runs after the swap, so an override already sees the new primitives.
void Module::_refresh_used_primitives() {
    auto used = std::make_shared<NameSet>();
    for (const auto& entry : _primitive_to_gesture_factories) used->insert(entry.first);
    _used_primitives = std::move(used);
    _used_primitives_changed();
}

}  // namespace zv
