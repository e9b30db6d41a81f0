/*
 * Gives event types checked access to settings and hand landmarks. Something missing becomes an
 * exception rather than a default, so callers can use the results without testing them. The
 * distance helpers build on the landmark lookup and throw as it does.
 */
#include "scripts/gesture_events/event_support.h"

namespace zv::events {

Value setting(const std::string& path) { return Settings::reading().get(path); }

std::function<double(const Settings&)> number_at(std::string path) {
    // The reader owns its copy of the path, so it can be kept and called again after the caller's
    // string is gone.
    return [path = std::move(path)](const Settings& settings) { return settings.number(path); };
}

std::function<bool(const Settings&)> flag_at(std::string path) {
    return [path = std::move(path)](const Settings& settings) { return settings.flag(path); };
}

std::vector<std::string> setting_texts(const std::string& path) {
    Value v = setting(path);
    std::vector<std::string> out;
    for (const auto& item : v.items()) out.push_back(item.as_text());
    return out;
}

PositionPtr last_position(const GesturePtr& gesture) {
    // A null gesture is treated like one without a position: both throw.
    PositionPtr position = gesture ? gesture->get_last_position() : nullptr;
    if (!position) throw RuntimeError("no position stored for the gesture");
    return position;
}

const Coords& landmark(const Position& position, const std::string& name) {
    const Coords* c = position.get_landmark(name);
    if (!c) throw KeyError({"'" + name + "'"});
    return *c;
}

const Coords& gesture_landmark(const GesturePtr& gesture, const std::string& name) {
    // The gesture's queue keeps the position alive while the gesture is held.
    return landmark(*last_position(gesture), name);
}

double point_distance(const Coords& p, const Coords& q) {
    double sum = 0.0;
    // (0, 0) and (3, 4, 9) give 5, as the third coordinate has no partner; with an empty point the
    // result is 0.
    for (size_t i = 0; i < p.size() && i < q.size(); ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
    return std::sqrt(sum);
}

double landmarks_distance(const Position& position, const std::string& a, const std::string& b) {
    return point_distance(landmark(position, a), landmark(position, b));
}

}  // namespace zv::events
