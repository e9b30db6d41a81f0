#include "scripts/core/model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "scripts/core/errors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZV_CPU_RELAX() _mm_pause()
#else
#define ZV_CPU_RELAX() std::this_thread::yield()
#endif

namespace zv {

namespace {
// How long the frame thread spins on a worker before it sleeps, and how long a worker spins for
// its next frame: waking a sleeping thread costs far more than a fast module's whole step.
constexpr auto kJoinSpin = std::chrono::microseconds(200);
constexpr auto kIdleSpin = std::chrono::microseconds(50);

// Returns the value of `a` once it differs from `old`: spins for `spin`, then sleeps.
uint32_t wait_change(const std::atomic<uint32_t>& a, uint32_t old, std::chrono::microseconds spin) {
    const auto until = std::chrono::steady_clock::now() + spin;
    unsigned spins = 0;
    for (;;) {
        const uint32_t now = a.load(std::memory_order_acquire);
        if (now != old) return now;
        if ((++spins & 63) == 0 && std::chrono::steady_clock::now() > until) {
            a.wait(old, std::memory_order_acquire);
        } else {
            ZV_CPU_RELAX();
        }
    }
}

// Frames in a row a module may fail before what its trackers hold is let go: a glitch of a frame
// or two keeps a held gesture, a module that keeps failing must not hold a key down for ever.
constexpr int kLetGoAfter = 3;

// The error of a module's step as the console shows it; runs `step` and returns none when it
// succeeded.
template <class Step>
std::optional<std::string> failure_of(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& e) {
        return error_text(e);
    } catch (...) {
        return std::string("Exception: unknown error");
    }
}
}  // namespace

// A persistent thread that runs one module's step per frame, in place of a thread per module
// per frame. The frame thread hands it the module, a private RawData, a private gesture list
// and a private copy of the image. A job is run by whoever claims it first: the worker, or
// the frame thread once it has handed out every job, so a worker that the system is slow to
// wake never holds up the frame. Either way the step is isolated: its error is kept for the
// frame thread to report.
struct Model::Worker {
    Worker() { thread = std::thread([this] { run(); }); }
    ~Worker() {
        stopping = true;
        posted.fetch_add(1, std::memory_order_release);
        posted.notify_one();
        thread.join();
    }

    // Offers the job. The caller's frame stays untouched until the join, so the private copy
    // can be made by whoever runs the step.
    void post(Module* m, RawData* r, GestureList* g, const cv::Mat& frame) {
        module = m;
        raw = r;
        gestures = g;
        source = &frame;
        target = posted.load(std::memory_order_relaxed) + 1;
        posted.store(target, std::memory_order_release);
        posted.notify_one();
    }

    // Runs the job here unless the worker took it; then waits for the worker to finish it.
    void join() {
        if (claim(target)) {
            step();
            return;
        }
        uint32_t seen = finished.load(std::memory_order_acquire);
        while (seen != target) seen = wait_change(finished, seen, kJoinSpin);
    }

    bool claim(uint32_t job) {
        uint32_t expected = job - 1;
        return claimed.compare_exchange_strong(expected, job, std::memory_order_acq_rel);
    }

    void step() {
        failure = failure_of([&] {
            // Reuse the buffer unless someone still holds last frame's copy.
            if (image.u && image.u->refcount != 1) image.release();
            source->copyTo(image);
            _update_module(*module, *gestures, *raw, image);
        });
    }

    void run() {
        uint32_t seen = 0;
        for (;;) {
            seen = wait_change(posted, seen, kIdleSpin);
            if (stopping) return;
            if (!claim(seen)) continue;  // the frame thread ran it
            step();
            finished.store(seen, std::memory_order_release);
            finished.notify_one();
        }
    }

    std::thread thread;
    std::atomic<uint32_t> posted{0};
    std::atomic<uint32_t> claimed{0};   // the last job taken, by either side
    std::atomic<uint32_t> finished{0};  // the last job the worker completed
    uint32_t target = 0;
    std::atomic<bool> stopping{false};
    Module* module = nullptr;
    RawData* raw = nullptr;
    GestureList* gestures = nullptr;
    const cv::Mat* source = nullptr;
    std::optional<std::string> failure;  // of the last step, read by the frame thread after the join
    cv::Mat image;
};

Model::Model() = default;
Model::~Model() = default;

RawData Model::process_frame(const cv::Mat& frame) {
    RawData frame_data;
    _update_modules(frame_data, frame);
    _update_active_gestures();
    _update_active_events();
    return frame_data;
}

void Model::_update_modules(RawData& frame_data, const cv::Mat& frame) {
    GestureList new_gestures;
    if (_modules.size() == 1) {
        // The lone module runs here; its error is handled as a worker's is (a step that fails
        // adds no gesture).
        const auto& [name, module] = _modules.front();
        _step_ended(name, *module, failure_of([&] { _update_module(*module, new_gestures, frame_data, frame); }));
    } else {
        _thread_updating_modules(_modules, new_gestures, frame_data, frame);
    }
    for (const auto& gesture : new_gestures) _activate_gesture(gesture);
}

void Model::_step_ended(const std::string& module_name, Module& module, const std::optional<std::string>& failure) {
    ModuleHealth& health = _health[module_name];
    if (!failure) {
        if (health.let_go) {
            std::cerr << "The " << module_name << " module runs again" << std::endl;
            health.reported.clear();
        }
        health.failures = 0;
        health.let_go = false;
        return;
    }
    ++health.failures;
    // The same error frame after frame is said once.
    if (*failure != health.reported) {
        std::cerr << "The " << module_name << " module failed in a frame: " << *failure << std::endl;
        health.reported = *failure;
    }
    if (health.failures < kLetGoAfter) return;
    // Every body part it follows counts as gone, so the gestures they held end and their
    // events let go of keys and buttons; kept so while the module fails.
    for (const auto& [part, tracker] : module.get_position_trackers()) tracker->reset();
    if (!health.let_go)
        std::cerr << "The " << module_name << " module keeps failing: the gestures it held are let go" << std::endl;
    health.let_go = true;
}

void Model::_thread_updating_modules(const ModuleList& modules, GestureList& new_gestures, RawData& frame_data,
                                     const cv::Mat& frame) {
    if (modules.empty()) return;
    while (_workers.size() < modules.size()) _workers.push_back(std::make_unique<Worker>());
    std::vector<RawData> records(modules.size());
    std::vector<GestureList> sets(modules.size());
    size_t started = 0;
    try {
        for (; started < modules.size(); ++started)
            _workers[started]->post(modules[started].second.get(), &records[started], &sets[started], frame);
    } catch (...) {
        for (size_t i = 0; i < started; ++i) _workers[i]->join();
        throw;
    }
    for (size_t i = 0; i < modules.size(); ++i) _workers[i]->join();
    for (size_t i = 0; i < modules.size(); ++i)
        _step_ended(modules[i].first, *modules[i].second, _workers[i]->failure);
    for (auto& set : sets) new_gestures.insert(new_gestures.end(), set.begin(), set.end());
    for (const auto& record : records) frame_data.combine(record);
}

void Model::_update_module(Module& module, GestureList& new_gestures, RawData& module_frame_data,
                           const cv::Mat& frame) {
    GestureList created = module.update_and_get_activated_gestures(module_frame_data, frame);
    new_gestures.insert(new_gestures.end(), created.begin(), created.end());
}

IdentitySet<GestureEvent>* Model::_listeners(const std::string& gesture_name) {
    auto it = _gesture_to_events.find(gesture_name);
    return it == _gesture_to_events.end() ? nullptr : &it->second;
}

void Model::_activate_gesture(const GesturePtr& gesture) {
    _active_gestures.insert(gesture);
    if (auto* listeners = _listeners(gesture->get_name())) {
        const auto events = listeners->items();
        for (const auto& event : events) {
            event->notify_gesture_activated(gesture);
            _update_event_state(event);
        }
    }
}

void Model::_deactivate_gesture(const GesturePtr& gesture) {
    _active_gestures.erase(gesture);
    if (auto* listeners = _listeners(gesture->get_name())) {
        const auto events = listeners->items();
        for (const auto& event : events) {
            event->notify_gesture_deactivated(gesture);
            _update_event_state(event);
        }
    }
}

void Model::_update_event_state(const GestureEventPtr& event) {
    if (event->get_state())
        _active_events.insert(event);
    else
        _active_events.erase(event);
}

void Model::_update_active_gestures() {
    // A gesture's update reaches nothing outside it, so the live set can be walked as it is.
    GestureList ended;
    for (const auto& gesture : _active_gestures)
        if (!gesture->update()) ended.push_back(gesture);
    for (const auto& gesture : ended) _deactivate_gesture(gesture);
}

void Model::_update_active_events() {
    // In the mode's order (see the header): nothing in a frame adds or removes events.
    std::vector<GestureEventPtr> dropped;
    for (const auto& entry : _events) {
        const GestureEventPtr& event = entry.second;
        if (!_active_events.contains(event)) continue;
        event->update();
        if (!event->get_state()) dropped.push_back(event);
    }
    for (const auto& event : dropped) _active_events.erase(event);
}

void Model::add_module(const std::string& module_name, ModulePtr module) {
    _health.erase(module_name);
    for (auto& entry : _modules) {
        if (entry.first == module_name) {
            entry.second = std::move(module);
            return;
        }
    }
    _modules.emplace_back(module_name, std::move(module));
}

std::vector<std::string> Model::get_module_names() const {
    std::vector<std::string> names;
    names.reserve(_modules.size());
    for (const auto& entry : _modules) names.push_back(entry.first);
    return names;
}

ModulePtr Model::get_module(const std::string& module_name) const {
    for (const auto& [name, module] : _modules)
        if (name == module_name) return module;
    return nullptr;
}

void Model::switch_events(const NameSet& events_to_remove, const EventMap& events_to_add) {
    // A leaving event that raises as it lets go stops neither the others' releases nor the
    // switch: the model ends up wholly in the new mode, and the first error is raised last.
    ReleaseSteps steps;
    steps.run([&] {
        for (const auto& name : events_to_remove) _remove_event(name, steps);
        for (const auto& [name, event] : events_to_add) {
            event->set_up();
            _add_event(name, event);
        }
        const auto names = _gesture_to_events_order;
        for (const auto& name : names) {
            auto* listeners = _listeners(name);
            if (listeners && listeners->empty()) remove_gesture(name);
        }
    });
    steps.finish();
}

void Model::order_events(const std::vector<std::string>& names) {
    EventMap ordered;
    ordered.reserve(_events.size());
    for (const auto& name : names) {
        auto it = std::find_if(_events.begin(), _events.end(), [&](const auto& e) { return e.first == name; });
        if (it == _events.end()) continue;
        ordered.push_back(std::move(*it));
        _events.erase(it);
    }
    for (auto& entry : _events) ordered.push_back(std::move(entry));
    _events = std::move(ordered);
}

void Model::_add_event(const std::string& event_name, const GestureEventPtr& event) {
    for (const auto& entry : _events)
        if (entry.first == event_name)
            throw RuntimeError({"attempt to add an event to the module that has already been added: " + event_name});
    _events.emplace_back(event_name, event);
    for (const auto& gesture_name : event->get_all_used_gestures()) {
        auto [it, created] = _gesture_to_events.try_emplace(gesture_name);
        if (created) _gesture_to_events_order.push_back(gesture_name);
        it->second.insert(event);
    }
    const auto gestures = _active_gestures.items();
    for (const auto& gesture : gestures) event->notify_gesture_held(gesture);
    _update_event_state(event);
}

void Model::_remove_event(const std::string& event_name, ReleaseSteps& releases) {
    auto it = std::find_if(_events.begin(), _events.end(), [&](const auto& e) { return e.first == event_name; });
    if (it == _events.end())
        throw RuntimeError({"attempt to remove an event to the module that has not been added: " + event_name});
    GestureEventPtr event = it->second;
    _events.erase(it);
    releases.run([&] { event->force_deactivate(); });
    _active_events.erase(event);
    for (const auto& gesture_name : event->get_all_used_gestures())
        if (auto* listeners = _listeners(gesture_name)) listeners->erase(event);
}

bool Model::add_gesture(const std::string& module_name, const std::string& gesture_name,
                        const PrimitiveSet& primitives) {
    auto module = std::find_if(_modules.begin(), _modules.end(), [&](const auto& m) { return m.first == module_name; });
    if (module == _modules.end())
        throw RuntimeError({module_name, " module not found. Attempt to add a gesture ", gesture_name,
                            " to invalid module"});
    if (_gesture_to_module.count(gesture_name)) return false;
    module->second->add_gesture(gesture_name, primitives);
    _gesture_to_module[gesture_name] = module_name;
    return true;
}

void Model::take_back(const std::vector<std::string>& gesture_names, const std::vector<std::string>& module_names) {
    for (auto name = gesture_names.rbegin(); name != gesture_names.rend(); ++name) {
        auto owner = _gesture_to_module.find(*name);
        if (owner == _gesture_to_module.end()) continue;
        auto module =
            std::find_if(_modules.begin(), _modules.end(), [&](const auto& m) { return m.first == owner->second; });
        if (module != _modules.end()) module->second->remove_gesture(*name);
        _gesture_to_module.erase(owner);
    }
    for (const auto& name : module_names)
        std::erase_if(_modules, [&](const auto& m) { return m.first == name; });
}

void Model::remove_gesture(const std::string& gesture_name) {
    auto owner = _gesture_to_module.find(gesture_name);
    if (owner == _gesture_to_module.end())
        throw RuntimeError({"Attempt to remove a gesture that has not been added to the Module: " + gesture_name});
    auto module = std::find_if(_modules.begin(), _modules.end(), [&](const auto& m) { return m.first == owner->second; });
    if (module != _modules.end()) {
        module->second->remove_gesture(gesture_name);
        if (module->second->get_currently_used_primitives().empty()) _modules.erase(module);
    }
    _gesture_to_module.erase(owner);
    auto listeners = _gesture_to_events.find(gesture_name);
    if (listeners == _gesture_to_events.end()) throw KeyError({gesture_name});
    _gesture_to_events.erase(listeners);
    _gesture_to_events_order.erase(
        std::find(_gesture_to_events_order.begin(), _gesture_to_events_order.end(), gesture_name));
}

}  // namespace zv
