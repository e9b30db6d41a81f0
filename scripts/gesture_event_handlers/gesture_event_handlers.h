#pragma once
// The handler registry: turns the [handler name, function name] pairs of events.json into
// callables. "ModeChange" and "IterativeModeChange" are served by the mode controller's
// next-mode callback; every other handler name is a family registered by the package that
// builds its output object. A family's object is created on the first lookup that needs it
// and shared by every later lookup; objects several families need (the monitor tracker, the
// area of interest, ...) live in named slots of the registry and are shared the same way.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "scripts/core/trigger.h"
#include "scripts/tools/config.h"

namespace zv {

class View;
class GestureEventHandlers;

// The mode controller's next-mode request: a mode name, or none for the next mode of the
// iteration order.
using ModeChangeMethod = std::function<void(const std::optional<std::string>& mode)>;
// Refuses (KeyError) a mode name the controller does not know; checked when a "ModeChange"
// pair is bound.
using ModeValidator = std::function<void(const std::string& mode)>;

// Function name -> callable, in the family's order.
using HandlerFunctionTable = std::vector<std::pair<std::string, HandlerFunc>>;

// One handler name of events.json.
struct HandlerFamily {
    std::string name;    // "DesktopMouse"
    std::string suffix;  // ends the undefined-function message: " from DesktopMouse"
    // Ensures the family's object (and, first, the slots it needs) in `registry`, then returns
    // the functions a lookup may name. Runs on every lookup, before the name is examined.
    std::function<HandlerFunctionTable(GestureEventHandlers& registry)> functions;
};

class GestureEventHandlers {
public:
    // The handler names of events.json, in the registry's order.
    static const std::vector<std::string>& HANDLER_NAMES();

    // Creates no handler object and calls neither argument. `view` may be null; objects that
    // publish to it share it (see `keeping`).
    GestureEventHandlers(ModeChangeMethod mode_change_method, std::shared_ptr<View> view,
                         ModeValidator mode_validator = nullptr);
    // A view the caller keeps alive for as long as the registry's functions may run.
    GestureEventHandlers(ModeChangeMethod mode_change_method, View* view, ModeValidator mode_validator = nullptr)
        : GestureEventHandlers(std::move(mode_change_method), std::shared_ptr<View>(std::shared_ptr<View>(), view),
                               std::move(mode_validator)) {}
    ~GestureEventHandlers();
    GestureEventHandlers(const GestureEventHandlers&) = delete;
    GestureEventHandlers& operator=(const GestureEventHandlers&) = delete;

    // RuntimeError("Attempt to get an undefined event handler:", name) for a name with no
    // family; RuntimeError("Attempt to get an undefined event handler function:" + function
    // name + suffix) for a function the family lacks (its object is created first).
    HandlerFunc get_handler_func(const std::string& handler_name, const std::string& function_name);

    // The object in `slot`, built by `make` on first need. A `make` that throws leaves the
    // slot empty, so the next lookup tries again.
    template <class T, class Make>
    std::shared_ptr<T> ensure(const std::string& slot, Make&& make) {
        if (auto held = find_slot(slot)) return std::static_pointer_cast<T>(held);
        std::shared_ptr<T> object = make();
        _slots.emplace_back(slot, object);
        if constexpr (std::is_base_of_v<SettingsUser, T>) _settings_users.push_back(object);
        return object;
    }
    // The objects of the slots that keep settings, in creation order: a take-up of saved
    // settings reads theirs again.
    const std::vector<std::shared_ptr<SettingsUser>>& settings_users() const { return _settings_users; }
    // The object in `slot`, or null while it is empty.
    template <class T>
    std::shared_ptr<T> get(const std::string& slot) const {
        return std::static_pointer_cast<T>(find_slot(slot));
    }
    // Filled slot names, in creation order.
    std::vector<std::string> slot_names() const;

    View* view() const { return _view.get(); }
    const std::shared_ptr<View>& shared_view() const { return _view; }
    const ModeChangeMethod& mode_change_method() const { return _mode_change_method; }

    // The families known to every registry; a family of the same name is replaced. Packages
    // register theirs when they load.
    static void register_family(HandlerFamily family);
    static void unregister_family(const std::string& name);
    static std::vector<std::string> registered_names();

private:
    std::shared_ptr<void> find_slot(const std::string& slot) const;

    std::shared_ptr<View> _view;
    ModeChangeMethod _mode_change_method;
    ModeValidator _mode_validator;
    std::vector<std::pair<std::string, std::shared_ptr<void>>> _slots;
    std::vector<std::shared_ptr<SettingsUser>> _settings_users;
};

// A handler object that keeps alive what it refers to (`keep`: objects of other slots, the
// view), so a function bound to it may still run after its registry is gone.
template <class T, class... Keep>
std::shared_ptr<T> keeping(std::unique_ptr<T> object, Keep... keep) {
    // Let go of the kept objects with the object itself, not with the last weak reference.
    return std::shared_ptr<T>(object.release(), [kept = std::make_tuple(std::move(keep)...)](T* p) mutable {
        delete p;
        kept = {};
    });
}

// Builds the error for a function name that `family` lacks.
[[noreturn]] void throw_undefined_handler_function(const std::string& function_name, const std::string& suffix);

// Looks `function_name` up in `table`; the undefined-function error with `suffix` otherwise.
HandlerFunc find_handler_function(const HandlerFunctionTable& table, const std::string& function_name,
                                  const std::string& suffix);

}  // namespace zv
