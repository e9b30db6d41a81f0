#pragma once
// What the walking and the gamepad actions show: a set of trigger circles and the "walking"
// counter, each once until cleared, with a flag of its own (the overlay models are shared with
// other handlers, whose calls these flags do not record).
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

class ExerciseDisplay;
class ExtremityCircles;

class WalkingDisplays {
public:
    WalkingDisplays(ExerciseDisplay& exercise_display, ExtremityCircles& extremity_circles);

    // The given circles and the counter "walking", each at 0, unless already shown.
    void show(const std::vector<std::string>& circles);
    // Removes what is shown.
    void clear();
    void walking_repeats(int64_t repeats);
    void circle(const std::string& extremity_name, int64_t repeats, bool activated);

    bool circles_displaying() const { return _circles_displaying; }
    bool exercises_displaying() const { return _exercises_displaying; }

private:
    ExerciseDisplay& _exercise_display;
    ExtremityCircles& _extremity_circles;
    bool _circles_displaying = false;
    bool _exercises_displaying = false;
};

}  // namespace zv
