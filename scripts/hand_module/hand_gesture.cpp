#include "scripts/hand_module/hand_gesture.h"

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

std::optional<size_t> position_queue_size(const std::string& key) {
    const Value value = Config().get_data(key);
    if (value.is_none()) return std::nullopt;
    if (!value.is_int()) throw TypeError("an integer is required");
    if (value.as_int() < 0) throw ValueError("maxlen must be non-negative");
    return static_cast<size_t>(value.as_int());
}

HandGesture::HandGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker),
              position_queue_size("modules/hand/gestures_max_pos_queue")) {}

}  // namespace zv
