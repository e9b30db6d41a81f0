#include "scripts/head_module/head_gesture.h"

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {
// None keeps every position; a negative number or a non-integer is refused as the queue would.
std::optional<size_t> queue_size() {
    const Value value = Config().get_data("modules/head/gestures_max_pos_queue");
    if (value.is_none()) return std::nullopt;
    if (!value.is_int()) throw TypeError("an integer is required");
    if (value.as_int() < 0) throw ValueError("maxlen must be non-negative");
    return static_cast<size_t>(value.as_int());
}
}  // namespace

HeadGesture::HeadGesture(const std::string& name, PositionChecker position_checker, PositionTrackerPtr tracker)
    : Gesture(name, std::move(position_checker), std::move(tracker), queue_size()) {}

}  // namespace zv
