/*
 * Drives one process-wide system through its life: editors are set up on first use, a start builds
 * the parts, each run handles one frame, and a stop closes them again; the program's entry loops
 * over the runs. Within a frame the camera image goes through the pending mode switch, the model
 * and the view. `lock` serialises whole operations and is held for a full frame, while `objects`
 * guards only the pointers, so showing, hiding and mode changes need not wait for a frame. A stop
 * is a flag that the next run answers on the loop's own thread.
 */
#include "scripts/zelvora_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "calibrate_triggers.h"
#include "scripts/core/errors.h"
#include "scripts/core/model.h"
#include "scripts/core/module.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/tools/camera.h"
#include "scripts/tools/config.h"
#include "scripts/tools/config_defaults.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {

// Where both are needed, `lock` is taken before `objects`. Neither is recursive, so code that
// holds `lock` calls _stop, not stop or _stop_after_error.
struct State {
    std::mutex lock;  // held for the whole of start, run, calibrate_module and init_modules
    std::mutex set_up_mutex;
    bool set_up = false;
    std::unique_ptr<ModeEditor> mode_editor;
    std::unique_ptr<GestureEditor> gestures_editor;
    std::unique_ptr<EventEditor> events_editor;
    std::optional<Config> config;  // keeps the editor handed out alive

    // The running system. Unlocked operations (show_view, hide_view, change_mode) may race a
    // stop: they take their own reference under `objects`.
    std::mutex objects;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<View> view;
    std::shared_ptr<Model> model;
    std::shared_ptr<ModeController> mode_controller;

    // Kept apart from the view so that hiding before a start reaches the view built later.
    std::atomic<bool> view_hidden{false};
    std::atomic<bool> active{false};
    std::atomic<bool> stop_next_iteration{false};
    std::atomic<unsigned long> runs{0};  // runs begun
    std::string frame_error;              // the error a frame last reported
};

State& state() {
    static State s;
    return s;
}

// The guard ends before _set_up is called, because that takes the same mutex and would deadlock.
State& ready_state() {
    State& s = state();
    {
        std::lock_guard guard(s.set_up_mutex);
        if (s.set_up) return s;
    }
    ZelvoraAPI::_set_up();
    return s;
}

// The module kinds the facade may set up before a start.
ModuleKind& module_class(const std::string& name) {
    // A kind outside this list is refused even if it is registered; a listed one still has to be
    // registered.
    static const std::vector<std::string> names{"hand", "speech", "body"};
    ModuleKind* kind = nullptr;
    if (std::find(names.begin(), names.end(), name) != names.end()) kind = find_module_kind(name);
    if (!kind) throw KeyError("'" + name + "'");
    return *kind;
}

// The field comes by reference so that it is read under the guard. The returned copy keeps the
// object alive when _stop resets the field meanwhile. Not to be called with `objects` held.
template <class T>
std::shared_ptr<T> take(const std::shared_ptr<T>& field) {
    std::lock_guard guard(state().objects);
    return field;
}

}  // namespace

void ZelvoraAPI::_set_up() {
    State& s = state();
    std::lock_guard guard(s.set_up_mutex);
    s.set_up = false;
    // In the order of program load: mode_controller.json, gestures.json, events.json, config.
    auto mode_editor = std::make_unique<ModeEditor>();
    // Everything is built into locals first: if one constructor throws, the earlier editors stay
    // in place and `set_up` stays false, so the next use tries again.
    auto gestures_editor = std::make_unique<GestureEditor>();
    auto events_editor = std::make_unique<EventEditor>();
    Config config;
    s.mode_editor = std::move(mode_editor);
    s.gestures_editor = std::move(gestures_editor);
    s.events_editor = std::move(events_editor);
    s.config = config;
    s.set_up = true;
}

void ZelvoraAPI::calibrate_module(const std::string& name) {
    State& s = ready_state();
    std::lock_guard guard(s.lock);
    if (s.active) throw RuntimeError("Can't calibrate. ZV already running");
    module_class(name).calibrate();
}

// Names are resolved one by one: {"hand", "x"} initialises "hand" and then throws the KeyError for
// "x".
void ZelvoraAPI::init_modules(const std::vector<std::string>& names) {
    State& s = ready_state();
    std::lock_guard guard(s.lock);
    if (s.active) throw RuntimeError("Can't pre initialize modules. ZV already running");
    for (const std::string& name : names) module_class(name).pre_initialize();
}

void ZelvoraAPI::start() {
    State& s = ready_state();
    std::lock_guard guard(s.lock);
    if (s.active) throw RuntimeError("ZV already running");
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Model> model;
    std::shared_ptr<View> view;
    try {
        camera = std::make_shared<Camera>();
        {
            std::lock_guard objects(s.objects);
            s.camera = camera;
        }
        model = std::make_shared<Model>();
        {
            std::lock_guard objects(s.objects);
            s.model = model;
        }
        view = std::make_shared<View>(true, s.view_hidden.load());
        {
            std::lock_guard objects(s.objects);
            s.view = view;
        }
        // The controller refers to the model: it lives at least as long as the controller.
        std::shared_ptr<ModeController> mode_controller(new ModeController(*model, view),
                                                        [model](ModeController* mc) { delete mc; });
        {
            std::lock_guard objects(s.objects);
            s.mode_controller = mode_controller;
        }
    } catch (...) {
        // Close what was built, newest first, and leave the system stopped.
        {
            std::lock_guard objects(s.objects);
            s.mode_controller.reset();
            s.view.reset();
            s.model.reset();
            s.camera.reset();
        }
        if (view && view->window_open()) view->close();
        if (camera) camera->close();
        throw;
    }
    s.stop_next_iteration = false;  // a request older than this start does not stop it
    // Set last, so change_mode is refused until all four parts exist.
    s.active = true;
}

void ZelvoraAPI::stop() {
    State& s = ready_state();
    if (!s.active) throw RuntimeError("ZV is not running");
    // Read before the flag is raised, so a frame begun after the request always shows as a change.
    // With 41 here, a live loop moves the count to 42 and this call then only waits; a count still
    // at 41 after 250 ms lets it try to stop the system itself.
    const unsigned long runs_at_request = s.runs;
    const auto requested = std::chrono::steady_clock::now();
    s.stop_next_iteration = true;
    while (s.stop_next_iteration) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // No frame has begun since the request for a while: no loop is running, so stop here.
        if (s.runs == runs_at_request && std::chrono::steady_clock::now() - requested > std::chrono::milliseconds(250)) {
            // A single frame longer than 250 ms also leaves the count unchanged, but it holds the
            // lock, so the attempt fails and the polling goes on.
            std::unique_lock guard(s.lock, std::try_to_lock);
            // The flag is looked at again under the lock, since a run may have answered it in
            // between.
            if (guard.owns_lock() && s.stop_next_iteration) {
                if (s.active) _stop();
                s.stop_next_iteration = false;
            }
        }
    }
}

// The caller holds `lock`. The local references outlive the resets below, so the closed parts are
// destroyed on return, outside `objects`.
void ZelvoraAPI::_stop() {
    State& s = state();
    s.active = false;
    auto view = take(s.view);
    auto mode_controller = take(s.mode_controller);
    auto camera = take(s.camera);
    // Every step runs even when an earlier one fails, so the camera and held keys are released.
    ReleaseSteps steps;
    if (view) steps.run([&] { view->close(); });
    if (mode_controller) steps.run([&] { mode_controller->close(); });
    if (camera) steps.run([&] { camera->close(); });
    {
        std::lock_guard objects(s.objects);
        s.view.reset();
        s.camera.reset();
        s.model.reset();
        s.mode_controller.reset();
    }
    s.stop_next_iteration = false;  // every waiting stop is answered
    // Comes last, so an error raised here finds the system already taken down and the flag
    // cleared.
    steps.finish();
}

// Takes the lock itself, which works after a failed run because unwinding has released it. The run
// may have stopped the system already, hence the check.
void ZelvoraAPI::_stop_after_error() {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (s.active) _stop();
}

void ZelvoraAPI::run() {
    State& s = ready_state();
    std::lock_guard guard(s.lock);
    // Counted even when nothing is running, as stop reads it as the sign of a live loop.
    ++s.runs;
    if (s.stop_next_iteration) {
        if (s.active) _stop();
        s.stop_next_iteration = false;
    }
    if (!s.active) return;
    // Outside the try, so a camera error leaves run. The pointers are read without `objects`
    // because they are replaced only under `lock`, held here.
    cv::Mat image = s.camera->read();
    // An error within the frame ends the frame, not the program; one that comes back frame
    // after frame is said once.
    try {
        s.mode_controller->change_mode_if_needed();
        s.model->process_frame(image);
    } catch (const std::exception& e) {
        const std::string text = error_text(e);
        // Errors A, A, B, A in successive frames print A, B, A.
        if (text != s.frame_error) std::cerr << "A frame failed: " << text << std::endl;
        s.frame_error = text;
    }
    // Reached after a failed frame too, so the preview and its closing by the user keep working.
    s.view->update_display(image);
    if (s.view->was_closed_by_user()) {
        std::cout << "closing" << std::endl;
        _stop();
    }
}

void ZelvoraAPI::show_view() {
    State& s = state();
    s.view_hidden = false;
    if (auto view = take(s.view)) view->show();
}

void ZelvoraAPI::hide_view() {
    State& s = state();
    s.view_hidden = true;
    if (auto view = take(s.view)) view->hide();
}

// The local reference keeps the controller alive through the call even if a stop runs at the same
// time.
void ZelvoraAPI::change_mode(const std::optional<std::string>& mode) {
    State& s = state();
    auto mode_controller = s.active ? take(s.mode_controller) : nullptr;
    if (!mode_controller) throw RuntimeError("Can't change mode. ZV not running");
    mode_controller->set_next_mode(mode);
}

bool ZelvoraAPI::get_state() { return state().active; }

// Each getter triggers the set-up when it is still due. References to the mode, gesture and event
// editors end with the next _set_up, which replaces those objects.
ConfigEditor& ZelvoraAPI::get_config_editor() { return ready_state().config->get_editor(); }
ModeEditor& ZelvoraAPI::get_mode_editor() { return *ready_state().mode_editor; }
GestureEditor& ZelvoraAPI::get_gestures_editor() { return *ready_state().gestures_editor; }
EventEditor& ZelvoraAPI::get_events_editor() { return *ready_state().events_editor; }

namespace {

void print_error(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    std::cerr << (error ? error->kind() : "Error") << ": " << e.what() << std::endl;
}

}  // namespace

int zelvora_main() {
    try {
        load_package();
        Config config_reader;
        const std::vector<std::string>& filled_in = config_reader.get_editor().filled_in();
        if (!filled_in.empty()) std::cout << filled_in_note(filled_in) << std::endl;
        ZelvoraAPI::_set_up();
        if (config_reader.get_data("general/calibrate_triggers/run_calibration").truthy()) {
            Value listed = config_reader.get_data("general/calibrate_triggers/selected_triggers_to_calibrate");
            std::vector<std::string> selected_triggers;
            // Holds the same names as a Value, just to print them in its list form.
            Value shown = Value::list();
            for (const Value& name : listed.items()) {
                selected_triggers.push_back(name.as_text());
                shown.items().push_back(name);
            }
            std::cout << "Selected Triggers to Calibrate:  " << shown.repr() << std::endl;
            ExtremityTriggerCalibration calibration;
            calibration.set_selected_triggers(selected_triggers);
            calibration.calibrate();
        }
        // A failed start has already closed what it built, so the handler only prints.
        ZelvoraAPI::start();
    } catch (const std::exception& e) {
        print_error(e);
        return 1;
    }
    // From here a system is running, so an error has to stop it before the exit.
    try {
        while (ZelvoraAPI::get_state()) ZelvoraAPI::run();
    } catch (const std::exception& e) {
        // Stop first: events let go of held buttons and keys, the camera is released.
        try {
            ZelvoraAPI::_stop_after_error();
        } catch (const std::exception& stop_error) {
            // Caught here so that a failing stop cannot hide the error that ended the loop; both
            // are printed and the status stays 1.
            print_error(stop_error);
        }
        print_error(e);
        return 1;
    }
    return 0;
}

}  // namespace zv
