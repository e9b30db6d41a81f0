#include "scripts/body_module/body_position.h"

#include <cmath>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

const char* const kTriggers = "body_gestures/extremity_triggers";
const char* const kThreshold = "modules/body/min_confidence_threshold";
const char* const kRadius = "modules/body/extremity_circle_radius";

struct ClassConfig {
    std::string exercise_mode;
    NameSet exercise_primitives;
    NameSet extremity_primitives;
    NameSet primitive_names;
};

ClassConfig& class_config() {
    static ClassConfig config;
    return config;
}

struct Trigger {
    std::string landmark;
    cv::Point2d point;
};

// Error parts, and the gesture that uses the trigger when it is known.
std::vector<std::string> with_gesture(std::vector<std::string> parts, const std::string& gesture) {
    if (!gesture.empty()) parts.push_back(" (body gesture " + gesture + ")");
    return parts;
}

// The trigger as the configuration holds it now: calibration and edits in memory count from
// the next frame.
Trigger read_trigger(const Config& config, const std::string& name, const std::string& gesture = "") {
    const Value trigger = config.get_data(std::string(kTriggers) + "/" + name);
    if (!trigger.is_dict())
        throw TypeError(with_gesture({"The extremity trigger ", name, " is not an object: ", trigger.repr()}, gesture));
    const Value* landmark = trigger.as_dict().find(Value("landmark"));
    if (!landmark) throw KeyError(with_gesture({"The extremity trigger ", name, " has no \"landmark\""}, gesture));
    if (!landmark->is_text())
        throw TypeError(with_gesture(
            {"The \"landmark\" of the extremity trigger ", name, " is not text: ", landmark->repr()}, gesture));
    const Value* coordinates = trigger.as_dict().find(Value("coordinates"));
    if (!coordinates || !coordinates->is_sequence() || coordinates->size() != 2 || !(*coordinates)[0].is_number() ||
        !(*coordinates)[1].is_number())
        throw ValueError(with_gesture({"The coordinates of the extremity trigger ", name, " are not two numbers: ",
                                       coordinates ? coordinates->repr() : "none"},
                                      gesture));
    return {landmark->as_text(), {(*coordinates)[0].as_float(), (*coordinates)[1].as_float()}};
}

}  // namespace

void BodyPosition::load_class_config() {
    const Config config;
    ClassConfig loaded;
    loaded.exercise_mode = config.get_data("modules/body/mode").as_text();
    for (const auto& [name, value] : config.get_data("body_gestures/exercises/" + loaded.exercise_mode).as_dict())
        loaded.exercise_primitives.insert(name.as_text());
    loaded.exercise_primitives.insert("idle");
    for (const auto& [name, value] : config.get_data(kTriggers).as_dict())
        loaded.extremity_primitives.insert(name.as_text());
    loaded.primitive_names = loaded.exercise_primitives;
    loaded.primitive_names.insert(loaded.extremity_primitives.begin(), loaded.extremity_primitives.end());
    class_config() = std::move(loaded);
}

const std::string& BodyPosition::exercise_mode() { return class_config().exercise_mode; }
const NameSet& BodyPosition::exercise_primitives() { return class_config().exercise_primitives; }
const NameSet& BodyPosition::extremity_primitives() { return class_config().extremity_primitives; }
const NameSet& BodyPosition::primitive_names() { return class_config().primitive_names; }

void BodyPosition::check_gesture(const std::string& gesture_name, const PrimitiveSet& primitives) {
    const Config config;
    // A missing setting, or one that is no number, fails here, naming its path, not in every frame.
    config.get_number(kThreshold);
    config.get_number(kRadius);
    for (const Primitive& primitive : primitives) {
        const std::string& name = primitive.name();
        if (extremity_primitives().count(name)) {
            const Trigger trigger = read_trigger(config, name, gesture_name);
            if (!is_body_landmark_name(trigger.landmark))
                throw ValueError(with_gesture({"The extremity trigger ", name,
                                               " follows a landmark the body detector has not: ", trigger.landmark},
                                              gesture_name));
        } else if (name != "idle" && !(pose_classification && pose_classification->class_names().count(name))) {
            throw ValueError({"The body gesture ", gesture_name,
                              " uses a primitive that is neither an extremity trigger nor a pose class: ", name});
        }
    }
}

BodyPosition::BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives)
    : _data(std::move(raw_body_data)), _used_primitives(std::move(used_primitives)) {
    if (!_data || _data->empty()) return;
    _calculate_primitives();
}

const NameSet& BodyPosition::used() const { return _used_primitives ? *_used_primitives : primitive_names(); }

void BodyPosition::_calculate_primitives() {
    const Config config;
    const double min_confidence_threshold = config.get_number(kThreshold);
    const double circle_radius = config.get_number(kRadius);
    _calculate_extremity_primitives(config, circle_radius);
    _calculate_exercise_primitives(min_confidence_threshold);
}

bool BodyPosition::in_trigger_square(const cv::Point2d& trigger, const cv::Point2d& landmark, double r) {
    const double x = std::trunc(trigger.x), y = std::trunc(trigger.y);
    const double px = std::trunc(landmark.x), py = std::trunc(landmark.y);
    return x - r <= px && px <= x + r && y - r <= py && py <= y + r;
}

void BodyPosition::_calculate_extremity_primitives(const Config& config, double circle_radius) {
    for (const std::string& name : used()) {
        if (!extremity_primitives().count(name)) continue;
        const Trigger trigger = read_trigger(config, name);
        // A landmark this frame lacks (a pose point while the ankles are hidden) decides nothing.
        const Coords* p = _data->get(trigger.landmark);
        if (!p || p->size() < 2) continue;
        _primitives[name] = in_trigger_square(trigger.point, {(*p)[0], (*p)[1]}, circle_radius);
    }
}

LandmarkArray BodyPosition::_convert_data_to_numpy_arr(const LandmarkMap& raw_body_data) {
    LandmarkArray rows;
    rows.reserve(raw_body_data.size());
    for (const LandmarkMap::Entry& entry : raw_body_data) {
        const Coords& c = *entry.coordinates;
        rows.emplace_back(static_cast<float>(c.at(0)), static_cast<float>(c.at(1)), static_cast<float>(c.at(2)));
    }
    return rows;
}

void BodyPosition::_calculate_exercise_primitives(double min_confidence_threshold) {
    if (_data->size() < kPoseLandmarkNames.size()) return;
    if (!pose_classification || !filtered_pose_classification)
        throw RuntimeError("The body pose classifier is not set up: the body module was never built");
    _classified_names = used();
    const std::optional<ClassificationResult> result =
        (*pose_classification)(_convert_data_to_numpy_arr(*_data), &*_classified_names);
    // A pose without size says nothing, and must not age the smoothing window either.
    if (!result) return;
    for (const auto& [name, score] : (*filtered_pose_classification)(*result))
        _primitives[name] = score > min_confidence_threshold;
}

PrimitiveState BodyPosition::get_primitive(const std::string& name) const {
    auto found = _primitives.find(name);
    if (found == _primitives.end()) return std::nullopt;
    return found->second;
}

const NameSet& BodyPosition::get_primitives_names() const {
    return _classified_names ? *_classified_names : used();
}

}  // namespace zv
