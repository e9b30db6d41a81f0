/*
 * Adds no behaviour of its own: all three arguments go on to `Gesture`.
 */
#include "scripts/hand_module/hand_gesture.h"

namespace zv {

HandGesture::HandGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker)) {}

}  // namespace zv
