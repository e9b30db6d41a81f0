#include "scripts/core/module.h"

#include <mutex>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {
std::mutex& kinds_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::pair<std::string, ModuleKind*>>& kinds() {
    static std::vector<std::pair<std::string, ModuleKind*>> table;
    return table;
}
}  // namespace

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

bool LandmarkDetector::_may_take_up(const std::string& body_part) const {
    if (!_trackers) return true;
    auto found = _trackers->find(body_part);
    return found == _trackers->end() || found->second->is_gone();
}

void ModuleKind::pre_initialize() {
    if (_pre_initialized) return;
    if (do_pre_initialization) do_pre_initialization();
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
    const Config config;
    const double dropout_time = _kind.dropout_setting.empty() ? 0.0 : config.get_seconds(_kind.dropout_setting);
    double away_time = 0;
    if (!_kind.away_setting.empty()) {
        away_time = config.get_number(_kind.away_setting);
        if (!(away_time >= 0 && away_time <= 60))
            throw ValueError({"\"" + _kind.away_setting + "\" must be seconds from 0 to 60, not " +
                              Value(away_time).repr()});
    }
    for (const auto& name : _kind.tracker_names)
        _position_trackers.emplace(
            name, std::make_shared<PositionTracker>(name, _kind.position_class, dropout_time, away_time));
    if (!_kind.landmark_detector_class) throw NotImplementedError();
    _landmark_detector = _kind.landmark_detector_class();
    _landmark_detector->set_trackers(&_position_trackers);
    _active = false;
}

GestureList Module::update_and_get_activated_gestures(RawData& frame_data, const cv::Mat& image) {
    if (!_active) return {};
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

IdentitySet<GestureFactory> Module::_get_factories_to_update(const NameSet& changed_primitives) const {
    IdentitySet<GestureFactory> factories;
    for (const auto& name : changed_primitives) {
        auto it = _primitive_to_gesture_factories.find(name);
        if (it == _primitive_to_gesture_factories.end()) continue;
        for (const auto& factory : it->second) factories.insert(factory);
    }
    return factories;
}

void Module::add_gesture(const std::string& gesture_name, PrimitiveSet primitives) {
    if (_kind.check_gesture) _kind.check_gesture(gesture_name, primitives);
    _active = true;
    auto factory = std::make_shared<GestureFactory>(gesture_name, _kind.gesture_class, std::move(primitives));
    _gesture_name_to_factory[gesture_name] = factory;
    for (const auto& primitive : factory->get_primitives())
        _primitive_to_gesture_factories[primitive.name()].insert(factory);
    _refresh_used_primitives();
}

void Module::remove_gesture(const std::string& gesture_name) {
    auto found = _gesture_name_to_factory.find(gesture_name);
    if (found == _gesture_name_to_factory.end()) throw KeyError({gesture_name});
    GestureFactoryPtr factory = found->second;
    _gesture_name_to_factory.erase(found);
    for (auto it = _primitive_to_gesture_factories.begin(); it != _primitive_to_gesture_factories.end();) {
        if (it->second.erase(factory) && it->second.empty())
            it = _primitive_to_gesture_factories.erase(it);
        else
            ++it;
    }
    _refresh_used_primitives();
    if (_primitive_to_gesture_factories.empty()) {
        reset();
        _active = false;
    }
}

void Module::reset() {
    for (const auto& [name, tracker] : _position_trackers) tracker->reset();
}

void Module::_refresh_used_primitives() {
    auto used = std::make_shared<NameSet>();
    for (const auto& entry : _primitive_to_gesture_factories) used->insert(entry.first);
    _used_primitives = std::move(used);
    _used_primitives_changed();
}

}  // namespace zv
