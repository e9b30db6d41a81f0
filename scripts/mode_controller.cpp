#include "scripts/mode_controller.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "scripts/core/errors.h"
#include "scripts/speech_module/speech_module.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {
const Value& key(const Value& config, const std::string& name) {
    const Value* value = config.is_dict() ? config.as_dict().find(Value(name)) : nullptr;
    if (!value) throw KeyError({name});
    return *value;
}

const char* const kProgramChangeRefused = "A setting the program changed is not taken up, the ones in force stay: ";

// Marks the controller as building a mode while it lives.
class Switching {
public:
    explicit Switching(bool& flag) : _flag(flag) { _flag = true; }
    ~Switching() { _flag = false; }

private:
    bool& _flag;
};
}  // namespace

ModeController::ModeController(Model& model, std::shared_ptr<View> view)
    : _in_force(Settings::current()), _model(model) {
    _saves_seen = _config.get_editor().saves();
    _listening = _config.get_editor().listen_in_force(
        [this](const std::string& path, const Value& value) { _program_changed(path, value); });
    try {
        _start(std::move(view));
    } catch (...) {
        _config.get_editor().stop_listening_in_force(_listening);
        throw;
    }
}

void ModeController::_start(std::shared_ptr<View> view) {
    _mode_editor = std::make_unique<ModeEditor>();
    const Value config = _mode_editor->get_all_data();
    _modes = key(config, "modes");
    _iteration_order = key(config, "iteration_order");
    // A misspelt successor would only fail once asked for, in the middle of the frame loop.
    for (const auto& [from, to] : _iteration_order.as_dict())
        if (!_modes.as_dict().contains(from) || !to.is_text() || !_modes.as_dict().contains(to))
            throw KeyError({"The \"iteration_order\" entry ", from.repr() + ": " + to.repr(), " names no mode"});
    const Value& current = key(config, "current_mode");
    if (!current.is_text()) throw TypeError({"\"current_mode\" must be text, not " + current.repr()});
    _current_mode = current.as_text();
    _next_mode = _current_mode;
    _event_handlers = std::make_unique<GestureEventHandlers>(
        [this](const std::optional<std::string>& mode) { set_next_mode(mode); }, view,
        [this](const std::string& mode) {
            if (!_modes.as_dict().contains(Value(mode))) throw KeyError({mode});
        });
    _event_mapper = std::make_unique<EventMapper>(*_event_handlers);
    if (SHOW_MODE_NAME) _view = view;
    {
        const ReadingSettings reading(_in_force);
        const Switching switching(_switching);
        _start_first_mode();
    }
    _take_up_after_switch();
}

void ModeController::_start_first_mode() {
    // A mode that cannot start is skipped for the next one of "iteration_order" that can; the
    // first mode's error is raised when none can.
    std::exception_ptr first_error;
    NameSet tried;
    for (;;) {
        if (SHOW_MODE_NAME) _show_mode_name(_current_mode);
        try {
            _event_mapper->switch_events_in_model(_model, {}, _events_of(_current_mode));
            return;
        } catch (const std::exception& e) {
            const bool first = !first_error;
            if (first) first_error = std::current_exception();
            tried.insert(_current_mode);
            const std::optional<std::string> next = _successor(_current_mode);
            // A mode that failed while its events were being set up left some in the model.
            const bool give_up = !next || tried.count(*next) || !_model.events().empty();
            if (!give_up || !first)
                std::cerr << "Could not start in the mode " << _current_mode << ": " << error_text(e) << std::endl;
            if (give_up) std::rethrow_exception(first_error);
            _current_mode = *next;
            _next_mode = _current_mode;
        }
    }
}

ModeController::~ModeController() { _config.get_editor().stop_listening_in_force(_listening); }

void ModeController::_program_changed(const std::string& path, const Value& value) {
    const Settings candidate = _in_force.with(path, value);
    if (_switching) {
        // What the switch builds from now on reads it; what it built before reads it after.
        _in_force = candidate;
        _changed_while_switching = true;
        return;
    }
    _take_up(candidate, kProgramChangeRefused);
}

void ModeController::_take_up_after_switch() {
    if (!_changed_while_switching) return;
    _changed_while_switching = false;
    _take_up(_in_force, kProgramChangeRefused);
}

void ModeController::_take_up(const Settings& candidate, const char* refusal) {
    std::vector<SettingsCommit> commits;
    try {
        const ReadingSettings reading(candidate);
        // What an event reads only when it is built (the keys it presses, the gestures it
        // listens to) must still build; it takes effect when the event is next built.
        for (const auto& [name, event] : _model.events()) _event_mapper->check_event(name);
        for (const auto& name : _model.get_module_names())
            commits.push_back(_model.get_module(name)->read_settings(candidate));
        for (const auto& [name, event] : _model.events()) commits.push_back(event->read_settings(candidate));
        for (const auto& user : _event_handlers->settings_users()) commits.push_back(user->read_settings(candidate));
    } catch (const std::exception& e) {
        std::cerr << refusal << error_text(e) << std::endl;
        return;
    }
    _in_force = candidate;
    if (const SettingsCommit commit = all_of(std::move(commits))) commit();
}

std::vector<std::string> ModeController::_events_of(const std::string& mode) const {
    const Value* events = _modes.is_dict() ? _modes.as_dict().find(Value(mode)) : nullptr;
    if (!events) throw KeyError({mode});
    std::vector<std::string> names;
    auto add = [&](const Value& name) {
        if (!name.is_text())
            throw TypeError({"The mode ", mode, " of mode_controller.json lists an event name that is not text: ",
                             name.repr()});
        if (!_event_mapper->defines(name.as_text()))
            throw KeyError({"The mode ", mode, " of mode_controller.json names the event ", name.as_text(),
                            " that events.json does not define"});
        if (std::find(names.begin(), names.end(), name.as_text()) == names.end()) names.push_back(name.as_text());
    };
    if (events->is_set()) {
        for (const auto& name : events->as_set()) add(name);
    } else if (events->is_list() || events->is_tuple()) {
        for (const auto& name : events->items()) add(name);
    } else {
        throw TypeError(
            {"The mode ", mode, " of mode_controller.json must list its events in an array, not ", events->repr()});
    }
    return names;
}

void ModeController::set_next_mode(const std::optional<std::string>& mode) {
    std::lock_guard<std::mutex> lock(_mode_mutex);
    if (mode) {
        if (!_modes.as_dict().contains(Value(*mode))) throw KeyError({*mode});
        _next_mode = *mode;
        _next_by_order = false;
        return;
    }
    const std::optional<std::string> next = _successor(_current_mode);
    if (!next) throw KeyError({_current_mode});
    _next_mode = *next;
    _next_by_order = true;
}

std::optional<std::string> ModeController::_successor(const std::string& mode) const {
    const Value* next = _iteration_order.as_dict().find(Value(mode));
    return next ? std::optional<std::string>(next->as_text()) : std::nullopt;
}

void ModeController::change_mode_if_needed() {
    const unsigned saves = _config.get_editor().saves();
    if (saves != _saves_seen) {
        _saves_seen = saves;
        _take_up(Settings::current(), "The settings saved are not taken up, the ones in force stay: ");
    }
    std::exception_ptr release_error;
    {
        const ReadingSettings reading(_in_force);
        const Switching switching(_switching);
        release_error = _switch_if_needed();
    }
    _take_up_after_switch();
    _show_phrases_off();
    if (release_error) std::rethrow_exception(release_error);
}

std::exception_ptr ModeController::_switch_if_needed() {
    std::string requested, current;
    bool by_order = false;
    {
        std::lock_guard<std::mutex> lock(_mode_mutex);
        requested = _next_mode;
        current = _current_mode;
        by_order = _next_by_order;
    }
    if (requested == current) return nullptr;
    NameSet events_to_remove;
    EventMap events_to_add;
    std::vector<std::string> new_order;
    // A mode asked for as the next one that cannot start is skipped for its own next one, so
    // the cycle never stops at a mode that fails; a mode asked for by name is the one tried.
    std::string target = requested;
    NameSet tried;
    for (;;) {
        try {
            const std::vector<std::string> old_order = _events_of(current);
            new_order = _events_of(target);
            const NameSet current_events(old_order.begin(), old_order.end());
            const NameSet new_events(new_order.begin(), new_order.end());
            std::vector<std::string> names_to_add;
            events_to_remove.clear();
            for (const auto& name : current_events)
                if (!new_events.count(name)) events_to_remove.insert(name);
            for (const auto& name : new_order)
                if (!current_events.count(name)) names_to_add.push_back(name);
            events_to_add = _event_mapper->load_events(_model, names_to_add);
            break;
        } catch (const std::exception& e) {
            // Nothing of that mode reached the model.
            std::cerr << "Could not switch to the mode " << target << ": " << error_text(e) << std::endl;
        }
        tried.insert(target);
        const std::optional<std::string> next = by_order ? _successor(target) : std::nullopt;
        if (!next || *next == current || tried.count(*next)) {
            // Drop the request (unless a newer one came meanwhile) and carry on in the current mode.
            std::lock_guard<std::mutex> lock(_mode_mutex);
            if (_next_mode == requested) _next_mode = current;
            return nullptr;
        }
        target = *next;
    }
    std::exception_ptr release_error;
    try {
        _model.switch_events(events_to_remove, events_to_add);
    } catch (...) {
        // A leaving event that raised as it let go: the model finished the switch all the same,
        // so the controller settles in the new mode too before the error goes on. A switch that
        // stopped half-way leaves the mode as it was.
        if (_events_in_model() != NameSet(new_order.begin(), new_order.end())) throw;
        release_error = std::current_exception();
    }
    // The events the two modes share take their places in the new mode's order.
    _model.order_events(new_order);
    {
        std::lock_guard<std::mutex> lock(_mode_mutex);
        _current_mode = target;
        if (_next_mode == requested) _next_mode = target;
    }
    if (target.find("idle") == std::string::npos) _write_current_mode(target);
    if (SHOW_MODE_NAME) _show_mode_name(target);
    return release_error;
}

NameSet ModeController::_events_in_model() const {
    NameSet names;
    for (const auto& entry : _model.events()) names.insert(entry.first);
    return names;
}

void ModeController::_write_current_mode(const std::string& mode) {
    // Only "current_mode" is written, as text, into the file as it is now on disk: modes
    // edited and saved meanwhile through another editor are kept, and the file is read as
    // it stands (no arrays made sets), so nothing else in it changes.
    try {
        JSONEditor editor("mode_controller.json");
        editor.add("", Value(mode), "current_mode");
        editor.save();
    } catch (const std::exception& e) {
        std::cout << "Could not save the current mode " << mode << ": " << e.what() << std::endl;
    }
}

void ModeController::_show_mode_name(const std::string& mode) {
    if (_view) _view->update_display_element("active_mode_name", Value::dict({{Value("name"), Value(mode)}}));
}

void ModeController::_show_phrases_off() {
    const auto speech = std::dynamic_pointer_cast<SpeechModule>(_model.get_module("speech"));
    const bool off = speech && !speech->hears();
    if (off == _phrases_off || !_view) return;
    _phrases_off = off;
    _view->update_display_element("speech_off_element", Value::dict({{"off", off}}));
}

void ModeController::close() {
    // Whatever the model holds, not the current mode's list: after a switch that stopped
    // half-way the two differ, and every event still in the model must let go.
    _event_mapper->switch_events_in_model(_model, _events_in_model(), {});
}

std::string ModeController::get_current_mode() const {
    std::lock_guard<std::mutex> lock(_mode_mutex);
    return _current_mode;
}

}  // namespace zv
