/*
 * Builds an eye gesture by handing its three arguments on to `Gesture`.
 */
#include "scripts/eye_module/eye_gesture.h"

namespace zv {

EyeGesture::EyeGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker)) {}

}  // namespace zv
