/*
 * Turns a handler name and a function name into a callable that an event can bind. The two
 * mode-changing names are answered here from the mode change method given at construction. Other
 * names are looked up in a table of families shared by all registries, and the family found
 * supplies its functions for the asking registry. Objects kept by a registry sit in named slots,
 * in order of creation, and are released from the last to the first.
 */
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"

#include <algorithm>
#include <mutex>

#include "scripts/core/errors.h"

namespace zv {

namespace {
// Families are registered at start-up, before any registry exists; the lock only keeps a
// late registration from racing a lookup.
std::mutex& families_mutex() {
    // A local static is built on first use, so a registration running during static initialisation
    // finds it ready whatever the order of the source files.
    static std::mutex m;
    return m;
}
std::vector<HandlerFamily>& families() {
    // Handed out as a bare reference: callers hold families_mutex for as long as they use it.
    static std::vector<HandlerFamily> table;
    return table;
}
}  // namespace

// A fixed list that registering or unregistering a family does not change; registered_names tells
// what can be looked up now.
const std::vector<std::string>& GestureEventHandlers::HANDLER_NAMES() {
    static const std::vector<std::string> names = {
        "ModeChange",       "IterativeModeChange", "DesktopMouse",     "AOIMouse",
        "DesktopTouch",     "DesktopPenInput",     "Keyboard",         "InAirKeyboard",
        "AreaOfInterest",   "MonitorTracker",      "ExtremityActions", "ExerciseActions",
        "NoseBox",          "Transcriber",         "EditConfigFile",   "ExtremityWalkingActions",
        "GamepadActions"};
    return names;
}

GestureEventHandlers::GestureEventHandlers(ModeChangeMethod mode_change_method, std::shared_ptr<View> view,
                                           ModeValidator mode_validator)
    : _view(std::move(view)), _mode_change_method(std::move(mode_change_method)), _mode_validator(std::move(mode_validator)) {}

// The slots are popped one by one because a vector promises no order when it destroys its own
// elements. An object that someone else still shares outlives its slot.
GestureEventHandlers::~GestureEventHandlers() {
    // Later objects may use earlier ones: release them in reverse order of creation.
    _settings_users.clear();
    while (!_slots.empty()) _slots.pop_back();
}

HandlerFunc GestureEventHandlers::get_handler_func(const std::string& handler_name, const std::string& function_name) {
    if (handler_name == "ModeChange") {
        // Runs at lookup, before a callable exists, and not on each call. Without a validator the
        // name is taken unchecked.
        if (_mode_validator) _mode_validator(function_name);
        // The callable captures copies and not the registry itself. Its function name is the mode:
        // "ModeChange" with "typing" gives "ModeChange.typing", which calls change("typing") and
        // ignores its arguments.
        ModeChangeMethod change = _mode_change_method;
        return HandlerFunc{[change, function_name](const TriggerArgs&) { change(function_name); }, Signature{},
                           "ModeChange." + function_name};
    }
    // The function name plays no part here: the mode comes from the first argument at call time,
    // and without one the method receives nullopt.
    if (handler_name == "IterativeModeChange") {
        ModeChangeMethod change = _mode_change_method;
        return HandlerFunc{[change](const TriggerArgs& args) {
                               if (args.has(0))
                                   change(args[0].as_text());
                               else
                                   change(std::nullopt);
                           },
                           Signature{{ParamShape{arg::Text | arg::None, true}}}, "IterativeModeChange"};
    }
    // Copied out so that the lock is released before the family's functions run. They are outside
    // code, and one that used the family table while this thread held the mutex would lock it
    // twice.
    HandlerFamily family;
    {
        std::lock_guard<std::mutex> lock(families_mutex());
        auto it = std::find_if(families().begin(), families().end(),
                               [&](const HandlerFamily& f) { return f.name == handler_name; });
        if (it == families().end()) throw RuntimeError({"Attempt to get an undefined event handler:", handler_name});
        family = *it;
    }
    return find_handler_function(family.functions(*this), function_name, family.suffix);
}

std::shared_ptr<void> GestureEventHandlers::find_slot(const std::string& slot) const {
    for (const auto& [name, object] : _slots)
        if (name == slot) return object;
    // Null means that no slot has this name; otherwise the caller shares ownership of the object.
    return nullptr;
}

std::vector<std::string> GestureEventHandlers::slot_names() const {
    std::vector<std::string> names;
    for (const auto& entry : _slots) names.push_back(entry.first);
    return names;
}

void GestureEventHandlers::register_family(HandlerFamily family) {
    std::lock_guard<std::mutex> lock(families_mutex());
    auto& table = families();
    // A known name is replaced in its place, so names stay unique and the latest registration
    // wins.
    auto it = std::find_if(table.begin(), table.end(), [&](const HandlerFamily& f) { return f.name == family.name; });
    if (it != table.end())
        *it = std::move(family);
    else
        table.push_back(std::move(family));
}

void GestureEventHandlers::unregister_family(const std::string& name) {
    std::lock_guard<std::mutex> lock(families_mutex());
    auto& table = families();
    // An unknown name removes nothing and is no error.
    table.erase(std::remove_if(table.begin(), table.end(), [&](const HandlerFamily& f) { return f.name == name; }),
                table.end());
}

std::vector<std::string> GestureEventHandlers::registered_names() {
    // The built-in names are added by hand because they never come from the family table.
    std::vector<std::string> names = {"ModeChange", "IterativeModeChange"};
    std::lock_guard<std::mutex> lock(families_mutex());
    for (const auto& family : families()) names.push_back(family.name);
    return names;
}

void throw_undefined_handler_function(const std::string& function_name, const std::string& suffix) {
    throw RuntimeError({"Attempt to get an undefined event handler function:" + function_name + suffix});
}

// The first entry of that name wins. No return follows the loop because the last call always
// throws.
HandlerFunc find_handler_function(const HandlerFunctionTable& table, const std::string& function_name,
                                  const std::string& suffix) {
    for (const auto& [name, func] : table)
        if (name == function_name) return func;
    throw_undefined_handler_function(function_name, suffix);
}

}  // namespace zv
