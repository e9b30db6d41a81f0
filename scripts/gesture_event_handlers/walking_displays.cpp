/*
 * Shows and hides two overlay models, both held by reference, so they must outlive this object. A
 * flag for each display makes repeated calls harmless: a second show before a clear leaves the
 * models alone, even if it names other circles, and a clear with nothing shown does nothing.
 */
#include "scripts/gesture_event_handlers/walking_displays.h"

#include "scripts/gesture_event_handlers/exercise_display.h"
#include "scripts/gesture_event_handlers/extremity_circles.h"

namespace zv {

WalkingDisplays::WalkingDisplays(ExerciseDisplay& exercise_display, ExtremityCircles& extremity_circles)
    : _exercise_display(exercise_display), _extremity_circles(extremity_circles) {}

void WalkingDisplays::show(const std::vector<std::string>& circles) {
    if (!_circles_displaying) {
        _extremity_circles.set_extremity_circles_dict(circles);
        _circles_displaying = true;
    }
    if (!_exercises_displaying) {
        _exercise_display.set_exercise_display(std::vector<std::string>{"walking"});
        _exercises_displaying = true;
    }
}

void WalkingDisplays::clear() {
    if (_circles_displaying) {
        _extremity_circles.clear_extremity_circles();
        _circles_displaying = false;
    }
    if (_exercises_displaying) {
        _exercise_display.clear_exericse_display();
        _exercises_displaying = false;
    }
}

// Passed on without looking at the flags, as in circle. The name has to match the one show
// registers.
void WalkingDisplays::walking_repeats(int64_t repeats) { _exercise_display.update_exercise_repeats("walking", repeats); }

void WalkingDisplays::circle(const std::string& extremity_name, int64_t repeats, bool activated) {
    _extremity_circles.update_extremity_circle(extremity_name, repeats, activated);
}

}  // namespace zv
