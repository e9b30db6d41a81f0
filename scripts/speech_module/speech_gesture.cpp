/*
 * Hands the tracker's current position to _store on every update, but returns true only when the
 * frame count reaches 1.
 */
#include "scripts/speech_module/speech_gesture.h"

namespace zv {

SpeechGesture::SpeechGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker)) {}

bool SpeechGesture::update() {
    ++_frames_held;
    _store(_tracker->get_current_position());
    return _frames_held == 1;
}

}  // namespace zv
