/*
 * Builds the tables through which events call the body action objects by function name.
 * Registration hands over four builders; each builder obtains the displays it needs from the
 * GestureEventHandlers it is given, then its action object, and returns the bound functions.
 * Displays are requested under fixed keys, so families that need the same display ask for the same
 * one. An entry pairs a Signature with a lambda that reads arguments by position, so the two must
 * change together.
 */
#include "scripts/gesture_event_handlers/body_families.h"

#include <memory>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/exercise_actions.h"
#include "scripts/gesture_event_handlers/exercise_display.h"
#include "scripts/gesture_event_handlers/extremity_actions.h"
#include "scripts/gesture_event_handlers/extremity_circles.h"
#include "scripts/gesture_event_handlers/extremity_walking_actions.h"
#include "scripts/gesture_event_handlers/gamepad_actions.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"

namespace zv {

namespace {

// Returns a reference instead of a pointer, so the display constructors need no null check of
// their own. The error is raised while a display is being made, not at registration.
View& view_of(GestureEventHandlers& r) {
    if (!r.view()) throw RuntimeError("The body handlers need the preview view");
    return *r.view();
}

// The display is made before the circles when a handler needs both.
std::shared_ptr<ExerciseDisplay> exercise_display(GestureEventHandlers& r) {
    // The exercise, walking and gamepad families ask for this same key; a different key in one of
    // them would give it a separate display. The display receives the view by reference, which is
    // why the shared pointer to the view is passed along to keeping.
    return r.ensure<ExerciseDisplay>(
        "_exercise_display", [&] { return keeping(std::make_unique<ExerciseDisplay>(view_of(r)), r.shared_view()); });
}

std::shared_ptr<ExtremityCircles> extremity_circles(GestureEventHandlers& r) {
    // Follows the same pattern under its own key, which the extremity, walking and gamepad
    // families use.
    return r.ensure<ExtremityCircles>(
        "_extremity_circles", [&] { return keeping(std::make_unique<ExtremityCircles>(view_of(r)), r.shared_view()); });
}

// Argument shapes of the body events' trigger calls.
const ParamShape kText{arg::Text, false};
const ParamShape kCount{arg::Number, false};
const ParamShape kTexts{arg::TextList, false};
// The action type and key come from config.json and may be null there.
const ParamShape kAction{arg::Text | arg::None, false};
const ParamShape kOptionalKey{arg::Text | arg::None, true};
// Unlike the optional key and the optional texts, this shape lists no None: a count may be left
// out, but null is not among its types.
const ParamShape kOptionalCount{arg::Number, true};
const ParamShape kOptionalTexts{arg::TextList | arg::None, true};

// Merges an absent argument with an empty text, so the action called cannot tell the two apart.
// optional_text below keeps them distinct.
std::string text_or_empty(const TriggerArgs& a, size_t i) { return a.has(i) ? a[i].as_text() : std::string(); }
std::optional<std::string> optional_text(const TriggerArgs& a, size_t i) {
    return a.has(i) ? std::optional<std::string>(a[i].as_text()) : std::nullopt;
}
std::optional<std::vector<std::string>> optional_texts(const TriggerArgs& a, size_t i) {
    return a.has(i) ? std::optional<std::vector<std::string>>(a[i].as_text_list()) : std::nullopt;
}
// The cast drops any fraction, so 2.9 becomes 2, and an absent count becomes 0.
int64_t count(const TriggerArgs& a, size_t i) { return a.has(i) ? static_cast<int64_t>(a[i].as_number()) : 0; }

// One function of `object`, holding it so that a bound trigger never outlives it.
template <class T>
std::pair<std::string, HandlerFunc> bound(const std::shared_ptr<T>& object, const std::string& family,
                                          const std::string& name, Signature accepts,
                                          void (*call)(T&, const TriggerArgs&)) {
    // The lambda copies the shared pointer, which is what keeps the object alive. The last field
    // joins the two names, for example "GamepadActions.held_action".
    return {name, HandlerFunc{[object, call](const TriggerArgs& a) { call(*object, a); }, std::move(accepts),
                              family + "." + name}};
}

// The display is obtained first because ExerciseActions is constructed with a reference to it; the
// same shared pointer then goes to keeping beside the new object.
HandlerFunctionTable exercise_functions(GestureEventHandlers& r) {
    auto display = exercise_display(r);
    auto actions = r.ensure<ExerciseActions>(
        "_exercise_actions", [&] { return keeping(std::make_unique<ExerciseActions>(*display), display); });
    using T = ExerciseActions;
    const std::string f = "ExerciseActions";
    // T is spelled out because it cannot be deduced from a lambda; once it is known, the lambda
    // converts to the plain function pointer that bound takes. That conversion exists only for
    // lambdas that capture nothing, so an entry has to reach its object through h.
    return {
        bound<T>(actions, f, "set_exercise_display", Signature{{kOptionalTexts}},
                 [](T& h, const TriggerArgs& a) { h.set_exercise_display(optional_texts(a, 0)); }),
        bound<T>(actions, f, "trigger_action",
                 Signature{{kText, ParamShape{arg::Bool, false}, kAction, kOptionalCount, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) {
                     // Required arguments are read directly and the others through the helpers,
                     // which supply a fallback. A call with just the first three arguments runs
                     // with a count of 0 and no key.
                     h.trigger_action(a[0].as_text(), a[1].as_bool(), text_or_empty(a, 2), count(a, 3),
                                      optional_text(a, 4));
                 }),
        bound<T>(actions, f, "held_action", Signature{{kAction, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) { h.held_action(text_or_empty(a, 0), optional_text(a, 1)); }),
        bound<T>(actions, f, "release_action", Signature{{kAction, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) { h.release_action(text_or_empty(a, 0), optional_text(a, 1)); }),
        bound<T>(actions, f, "clear_exercise_display", Signature{},
                 [](T& h, const TriggerArgs&) { h.clear_exercise_display(); }),
    };
}

HandlerFunctionTable extremity_functions(GestureEventHandlers& r) {
    // Obtained before the actions, which refer to the circles and are told to show them as soon as
    // this table is built.
    auto circles = extremity_circles(r);
    auto actions = r.ensure<ExtremityActions>(
        "_extremity_actions", [&] { return keeping(std::make_unique<ExtremityActions>(*circles), circles); });
    // Binding any of its functions shows the circles of the activated triggers.
    actions->set_extremity_circles();
    using T = ExtremityActions;
    const std::string f = "ExtremityActions";
    return {
        bound<T>(actions, f, "set_extremity_circles", Signature{{kOptionalTexts}},
                 [](T& h, const TriggerArgs& a) { h.set_extremity_circles(optional_texts(a, 0)); }),
        bound<T>(actions, f, "trigger_action", Signature{{kText, kAction, kOptionalCount, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) {
                     // There is no flag here as in the exercise family's trigger_action, so
                     // action, count and key sit one position earlier, at 1, 2 and 3.
                     h.trigger_action(a[0].as_text(), text_or_empty(a, 1), count(a, 2), optional_text(a, 3));
                 }),
        bound<T>(actions, f, "held_action", Signature{{kAction, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) { h.held_action(text_or_empty(a, 0), optional_text(a, 1)); }),
        bound<T>(actions, f, "release_action", Signature{{kText, kAction, kOptionalCount, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) {
                     // Takes the same four arguments as the trigger, whereas the exercise family's
                     // release_action takes only an action and a key. Entries with equal names are
                     // not interchangeable between families.
                     h.release_action(a[0].as_text(), text_or_empty(a, 1), count(a, 2), optional_text(a, 3));
                 }),
        bound<T>(actions, f, "clear_extremity_circles", Signature{},
                 [](T& h, const TriggerArgs&) { h.clear_extremity_circles(); }),
    };
}

// Needs both displays, so the actions are given references to the two and keeping receives both
// shared pointers; dropping one would leave that reference without an owner here.
HandlerFunctionTable walking_functions(GestureEventHandlers& r) {
    auto display = exercise_display(r);
    auto circles = extremity_circles(r);
    auto actions = r.ensure<ExtremityWalkingActions>(
        "_extremity_walking_actions",
        [&] { return keeping(std::make_unique<ExtremityWalkingActions>(*display, *circles), display, circles); });
    using T = ExtremityWalkingActions;
    const std::string f = "ExtremityWalkingActions";
    // The walking trigger takes the count first and the text second, while the extremity trigger
    // has them the other way round. Each lambda must read the positions of its own signature, or a
    // number would be read as text.
    return {
        bound<T>(actions, f, "set_displays", Signature{}, [](T& h, const TriggerArgs&) { h.set_displays(); }),
        bound<T>(actions, f, "walking_trigger_action", Signature{{kCount, kText}},
                 [](T& h, const TriggerArgs& a) { h.walking_trigger_action(count(a, 0), a[1].as_text()); }),
        bound<T>(actions, f, "extremity_trigger_action", Signature{{kText, kCount}},
                 [](T& h, const TriggerArgs& a) { h.extremity_trigger_action(a[0].as_text(), count(a, 1)); }),
        bound<T>(actions, f, "held_action", Signature{{kText}},
                 [](T& h, const TriggerArgs& a) { h.held_action(a[0].as_text()); }),
        bound<T>(actions, f, "extremity_release_action", Signature{{kText, kCount}},
                 [](T& h, const TriggerArgs& a) { h.extremity_release_action(a[0].as_text(), count(a, 1)); }),
        bound<T>(actions, f, "walking_release_action", Signature{{kText}},
                 [](T& h, const TriggerArgs& a) { h.walking_release_action(a[0].as_text()); }),
        bound<T>(actions, f, "clear_display", Signature{}, [](T& h, const TriggerArgs&) { h.clear_display(); }),
    };
}

// Uses the same display keys as the walking family but its own key for the actions, so the two
// families draw on common displays through separate action objects.
HandlerFunctionTable gamepad_functions(GestureEventHandlers& r) {
    auto display = exercise_display(r);
    auto circles = extremity_circles(r);
    auto actions = r.ensure<GamepadActions>(
        "_gamepad_actions",
        [&] { return keeping(std::make_unique<GamepadActions>(*display, *circles), display, circles); });
    using T = GamepadActions;
    const std::string f = "GamepadActions";
    // The display, walking and held functions take lists of texts here where the walking family
    // takes a single text or nothing; the extremity functions still take one text.
    return {
        bound<T>(actions, f, "set_displays", Signature{{kTexts}},
                 [](T& h, const TriggerArgs& a) { h.set_displays(a[0].as_text_list()); }),
        bound<T>(actions, f, "walking_trigger_action", Signature{{kCount, kTexts}},
                 [](T& h, const TriggerArgs& a) { h.walking_trigger_action(count(a, 0), a[1].as_text_list()); }),
        bound<T>(actions, f, "extremity_trigger_action", Signature{{kText, kCount, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) {
                     // The key stays an optional, so the action can tell a missing key from an
                     // empty one.
                     h.extremity_trigger_action(a[0].as_text(), count(a, 1), optional_text(a, 2));
                 }),
        bound<T>(actions, f, "held_action", Signature{{kTexts}},
                 [](T& h, const TriggerArgs& a) { h.held_action(a[0].as_text_list()); }),
        bound<T>(actions, f, "extremity_release_action", Signature{{kText, kCount, kOptionalKey}},
                 [](T& h, const TriggerArgs& a) {
                     // Reads the same positions as the extremity trigger, so an event can pass
                     // identical arguments to both.
                     h.extremity_release_action(a[0].as_text(), count(a, 1), optional_text(a, 2));
                 }),
        bound<T>(actions, f, "walking_release_action", Signature{{kTexts}},
                 [](T& h, const TriggerArgs& a) { h.walking_release_action(a[0].as_text_list()); }),
        bound<T>(actions, f, "clear_display", Signature{}, [](T& h, const TriggerArgs&) { h.clear_display(); }),
    };
}

}  // namespace

// Only names and function pointers are handed over, so no display or action object is made here. A
// missing view therefore does not stop registration; it shows up when a builder needs a display.
void register_body_handler_families() {
    // The first text repeats the family name that the builder puts in its functions' labels, so
    // renaming a family means changing both places.
    GestureEventHandlers::register_family({"ExtremityActions", " from ExtremityActions", extremity_functions});
    GestureEventHandlers::register_family({"ExerciseActions", " from ExerciseActions", exercise_functions});
    GestureEventHandlers::register_family(
        {"ExtremityWalkingActions", " from ExtremityWalkingActions", walking_functions});
    GestureEventHandlers::register_family({"GamepadActions", " from GamepadActions", gamepad_functions});
}

}  // namespace zv
