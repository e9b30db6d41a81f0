/*
 * Passes a head gesture's name, checker and tracker on to Gesture unchanged.
 */
#include "scripts/head_module/head_gesture.h"

namespace zv {

HeadGesture::HeadGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker)) {}

}  // namespace zv
