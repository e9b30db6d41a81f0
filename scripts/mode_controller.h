#pragma once
// Keeps the model loaded with the events of exactly one mode of mode_controller.json, applies
// mode requests at the start of the next frame, saves the current mode and shows its name.
//
// It also keeps the settings in force: a snapshot of config.json that the mode's parts (its
// modules, events and handlers) read when they are built. Saved settings are taken up at the
// start of the next frame, and a setting the program changes while it runs (config_editor.h) at
// once: every part reads its settings again from the new snapshot, and only when all read them
// without an error is it put in force. A refused edit is said once, naming the setting, and
// nothing changes: the values in force stay, and nothing held is let go.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scripts/core/model.h"
#include "scripts/event_mapper.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/mode_editor.h"
#include "scripts/tools/value.h"

namespace zv {

class View;

class ModeController {
public:
    static constexpr bool SHOW_MODE_NAME = true;

    // Reads mode_controller.json, events.json and gestures.json, shows the current mode's name
    // and builds its events into `model`; a current mode that cannot start is reported and
    // skipped along "iteration_order" (its error is raised when no mode can start). `view` may
    // be null (nothing is shown).
    ModeController(Model& model, std::shared_ptr<View> view);
    // A view the caller keeps alive for as long as the controller and its handlers.
    ModeController(Model& model, View* view)
        : ModeController(model, std::shared_ptr<View>(std::shared_ptr<View>(), view)) {}
    ~ModeController();

    // Any thread. A mode name must be one of "modes" (KeyError naming it otherwise); none asks
    // for the current mode's successor in "iteration_order" (KeyError naming the current mode
    // when it has none), and a successor that cannot start is skipped for its own. A refused
    // request leaves the pending mode as it was.
    void set_next_mode(const std::optional<std::string>& mode = std::nullopt);
    // Frame thread: takes up settings saved since the last frame, then switches to the pending
    // mode, touching only the events that differ. A new
    // mode that cannot be built (a bad record, a module that cannot be created) is reported on
    // the console; asked for as the next mode, the one after it is tried in its place, and so
    // on; otherwise the request is dropped and the current mode stays exactly as it was. Then shows
    // whether the current mode's spoken phrases are off. When a leaving event raises as it lets
    // go, all of this is done all the same and that first error is raised last.
    void change_mode_if_needed();
    // Removes every event the model holds, each letting go even when another raises; then
    // raises the first error.
    void close();

    std::string get_current_mode() const;
    GestureEventHandlers& get_event_handlers() { return *_event_handlers; }

private:
    // The mode's events in the order the mode lists them: the order they act in every frame.
    std::vector<std::string> _events_of(const std::string& mode) const;
    std::optional<std::string> _successor(const std::string& mode) const;
    void _start(std::shared_ptr<View> view);
    void _start_first_mode();
    NameSet _events_in_model() const;
    void _write_current_mode(const std::string& mode);
    void _show_mode_name(const std::string& mode);
    // The first error a leaving event raised as it let go, once the switch is finished.
    std::exception_ptr _switch_if_needed();
    // Off: the mode listens and its recogniser does not (no microphone, or one that failed).
    void _show_phrases_off();
    // The program changed a setting (frame thread): taken up at once, or, while a switch builds
    // the new mode, read by what it builds and taken up once it is done.
    void _program_changed(const std::string& path, const Value& value);
    // Every part of the mode reads its settings from `candidate`; when all succeed, the new
    // values go in force and `candidate` becomes the settings in force. Otherwise `refusal` and
    // the error are said, and nothing changes.
    void _take_up(const Settings& candidate, const char* refusal);
    void _take_up_after_switch();

    Config _config;
    Settings _in_force;
    unsigned _saves_seen = 0;
    unsigned _listening = 0;
    bool _switching = false;              // a switch is building the new mode
    bool _changed_while_switching = false;
    std::unique_ptr<ModeEditor> _mode_editor;
    Value _modes;
    Value _iteration_order;
    std::string _current_mode;
    std::string _next_mode;
    bool _next_by_order = false;  // `_next_mode` was asked for as the current mode's successor
    Model& _model;
    std::unique_ptr<GestureEventHandlers> _event_handlers;
    std::unique_ptr<EventMapper> _event_mapper;
    std::shared_ptr<View> _view;
    bool _phrases_off = false;  // as last shown
    // Guards the pending and the current mode against requests from other threads.
    mutable std::mutex _mode_mutex;
};

}  // namespace zv
