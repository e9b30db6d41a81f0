/*
 * Keeps one dictionary of counts and hands the whole of it to the view after each change, while
 * clearing hands over an empty one and leaves the stored one alone.
 */
#include "scripts/gesture_event_handlers/exercise_display.h"

#include "scripts/tools/view.h"

namespace zv {

ExerciseDisplay::ExerciseDisplay(View& view) : _view(view) {}

void ExerciseDisplay::publish(const Value& repeats) {
    _view.update_display_element("exercise_display_element", Value::dict({{"exericses_repeats_dict", repeats}}));
}

void ExerciseDisplay::set_exercise_display(const std::optional<std::vector<std::string>>& exercises) {
    // Remembered apart from the counters, so a later call without names can restart the same list.
    if (exercises) _exercises = *exercises;
    Value counters = Value::dict();
    // For "a", "b", "a" the third name is already present, which leaves two counters, "a" and "b",
    // both at 0.
    for (const auto& name : _exercises)
        if (!counters.as_dict().contains(Value(name))) counters.as_dict().set(Value(name), 0);
    _exercise_repeats_dict = counters;
    publish(_exercise_repeats_dict);
}

void ExerciseDisplay::update_exercise_repeats(const std::string& exercise, int64_t repeats) {
    _exercise_repeats_dict.as_dict().set(Value(exercise), Value(static_cast<long long>(repeats)));
    publish(_exercise_repeats_dict);
}

void ExerciseDisplay::clear_exericse_display() { publish(Value::dict()); }

}  // namespace zv
