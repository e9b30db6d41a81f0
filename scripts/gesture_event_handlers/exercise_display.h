#pragma once
// The exercise counters of the preview: exercise name -> repetitions, in the order shown, handed
// whole to "exercise_display_element" on every change. One instance per handler registry,
// shared by the exercise, walking and gamepad actions, so a list shown by one replaces another's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scripts/tools/value.h"

namespace zv {

class View;

class ExerciseDisplay {
public:
    // Publishes nothing until the first operation.
    explicit ExerciseDisplay(View& view);

    // Restarts counting the given exercises (or the last list given) at 0; a name listed twice
    // counts once. Counters added by updates are dropped.
    void set_exercise_display(const std::optional<std::vector<std::string>>& exercises = std::nullopt);
    // Sets one counter; a name not shown yet is appended below the others.
    void update_exercise_repeats(const std::string& exercise, int64_t repeats);
    // Shows nothing, keeping the list and the counters: the next update shows them all again.
    void clear_exericse_display();

private:
    void publish(const Value& repeats);

    View& _view;
    std::vector<std::string> _exercises;
    Value _exercise_repeats_dict = Value::dict();
};

}  // namespace zv
