#pragma once
// The facade that starts, runs frame by frame, stops and queries the system, and the program's
// entry. All of its state is process-wide: at most one system runs in a process.
#include <optional>
#include <string>
#include <vector>

#include "scripts/tools/json_editors/config_editor.h"
#include "scripts/tools/json_editors/event_editor.h"
#include "scripts/tools/json_editors/gesture_editor.h"
#include "scripts/tools/json_editors/mode_editor.h"

namespace zv {

class ZelvoraAPI {
public:
    ZelvoraAPI() = delete;

    // Runs the calibration hook of the module kind "hand", "speech" or "body" (KeyError naming
    // any other name); refused while running.
    static void calibrate_module(const std::string& name);
    // Runs the one-time set-up of those module kinds, in the given order; refused while running.
    static void init_modules(const std::vector<std::string>& names);
    // Builds the camera, the model, the view and the mode controller. A start that fails half-way
    // closes what it built and re-raises.
    static void start();
    // From another thread than the frame loop's: asks the loop to stop and returns once the
    // system has stopped. When no loop is running it stops the system itself.
    static void stop();
    // One frame: camera, pending mode switch, model, view; stops when the user closed the view.
    // An error of the mode switch or the model is reported on the console (the same error in
    // frame after frame once) and the loop goes on; the camera's ends it.
    static void run();
    // Any thread; apply from the next frame, also to later starts.
    static void show_view();
    static void hide_view();
    // Any thread: the switch happens at the start of the next frame. None: the next mode of the
    // iteration order.
    static void change_mode(const std::optional<std::string>& mode = std::nullopt);
    static bool get_state();

    static ConfigEditor& get_config_editor();
    static ModeEditor& get_mode_editor();
    static GestureEditor& get_gestures_editor();
    static EventEditor& get_events_editor();

    // The class's set-up at program load: builds its editors from the data folder in force.
    // Runs on first use; tests call it again after pointing the data folder elsewhere.
    static void _set_up();
    // Stops a running system, holding the lock (the entry uses it after an error in the loop).
    static void _stop_after_error();

private:
    static void _stop();
};

// The entry: optional start-up calibration, then the frame loop until the system stops. Errors
// are printed; the result is the process's exit status.
int zelvora_main();

}  // namespace zv
