/*
 * Registers the pointer handler families, each a name with a function that fetches or builds its
 * object in a given registry and returns that object's trigger functions. Objects live in named
 * registry slots, so families that ask for the same slot work on the same tracker or area of
 * interest. Ownership runs from the trigger to its object and on to whatever that object uses.
 */
#include "scripts/gesture_event_handlers/pointer_families.h"

#include <memory>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/desktop_pen.h"
#include "scripts/gesture_event_handlers/desktop_touch.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_event_handlers/nose_box.h"

namespace zv {

namespace {

// The slot name is what makes the sharing work: under a second name another tracker would exist,
// with its own active monitor.
std::shared_ptr<MonitorTracker> monitor_tracker(GestureEventHandlers& r) {
    return r.ensure<MonitorTracker>("monitor_tracker", [] { return std::make_shared<MonitorTracker>(); });
}

// Called only while an AreaOfInterest or NoseBox is being built, so MonitorTracker and
// DesktopMouse do not need a preview.
View& view_of(GestureEventHandlers& r) {
    if (!r.view()) throw RuntimeError("The pointer handlers need the preview view");
    return *r.view();
}

std::shared_ptr<AreaOfInterest> area_of_interest(GestureEventHandlers& r) {
    auto tracker = monitor_tracker(r);
    return r.ensure<AreaOfInterest>("area_of_interest", [&] {
        return keeping(std::make_unique<AreaOfInterest>(view_of(r), *tracker), tracker, r.shared_view());
    });
}

// The object's functions, each holding the object (which holds what it uses) so that a bound
// trigger never outlives any of them.
template <class T>
HandlerFunctionTable table_of(const std::shared_ptr<T>& object) {
    HandlerFunctionTable table = object->handler_functions();
    // The original function is moved into the wrapper before the wrapper replaces it. The
    // wrapper's copy of the shared pointer matters because the inner function captures a bare
    // this. Name and signature stay as they were.
    for (auto& [name, f] : table) f.func = [object, inner = std::move(f.func)](const TriggerArgs& a) { inner(a); };
    return table;
}

// T has to be named by the caller, since it cannot be deduced from a lambda passed as a
// std::function.
template <class T>
HandlerFamily family(const char* name, std::function<std::shared_ptr<T>(GestureEventHandlers&)> make) {
    // Registering builds no handler object: make runs only when this function is called with a
    // registry.
    return HandlerFamily{name, std::string(" from ") + name,
                         [make](GestureEventHandlers& r) { return table_of(make(r)); }};
}

}  // namespace

void register_pointer_handler_families() {
    GestureEventHandlers::register_family(family<MonitorTracker>("MonitorTracker", monitor_tracker));
    GestureEventHandlers::register_family(family<AreaOfInterest>("AreaOfInterest", area_of_interest));
    GestureEventHandlers::register_family(family<NoseBox>("NoseBox", [](GestureEventHandlers& r) {
        auto tracker = monitor_tracker(r);
        // The factory captures this call's locals by reference, so it may run only before ensure
        // returns.
        return r.ensure<NoseBox>("nose_box", [&] {
            // NoseBox stores the view as a plain reference, so the shared view has to be kept
            // along with it.
            return keeping(std::make_unique<NoseBox>(view_of(r), *tracker), tracker, r.shared_view());
        });
    }));
    GestureEventHandlers::register_family(family<DesktopMouse>("DesktopMouse", [](GestureEventHandlers& r) {
        auto tracker = monitor_tracker(r);
        return r.ensure<DesktopMouse>("desktop_mouse",
                                      [&] { return keeping(std::make_unique<DesktopMouse>(*tracker), tracker); });
    }));
    // Keeping the area of interest is enough here, as it was itself built to keep the tracker and
    // the view.
    GestureEventHandlers::register_family(family<AOIMouse>("AOIMouse", [](GestureEventHandlers& r) {
        auto aoi = area_of_interest(r);
        return r.ensure<AOIMouse>("aoi_mouse", [&] { return keeping(std::make_unique<AOIMouse>(*aoi), aoi); });
    }));
    GestureEventHandlers::register_family(family<DesktopTouch>("DesktopTouch", [](GestureEventHandlers& r) {
        auto aoi = area_of_interest(r);
        return r.ensure<DesktopTouch>("desktop_touch",
                                      [&] { return keeping(std::make_unique<DesktopTouch>(*aoi), aoi); });
    }));
    GestureEventHandlers::register_family(family<DesktopPenInput>("DesktopPenInput", [](GestureEventHandlers& r) {
        auto aoi = area_of_interest(r);
        return r.ensure<DesktopPenInput>("desktop_pen",
                                         [&] { return keeping(std::make_unique<DesktopPenInput>(*aoi), aoi); });
    }));
}

}  // namespace zv
