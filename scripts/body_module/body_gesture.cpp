/*
 * Prints a gesture's name to the console while the gesture is being constructed.
 */
#include "scripts/body_module/body_gesture.h"

#include <iostream>

namespace zv {

namespace {
// Returns the name, so the call can wrap the base constructor's argument.
const std::string& announced(const std::string& name) {
    std::cout << "gesture type:  " << name << std::endl;
    return name;
}
}  // namespace

BodyGesture::BodyGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(announced(name), std::move(position_checker), std::move(tracker)) {}

}  // namespace zv
