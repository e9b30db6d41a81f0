#include "scripts/body_module/body_position.h"

#include <cmath>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/core/clock.h"
#include "scripts/core/errors.h"
#include "scripts/core/threshold_band.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

const char* const kTriggers = "body_gestures/extremity_triggers";
const char* const kThreshold = "modules/body/min_confidence_threshold";
const char* const kThresholdBand = "modules/body/min_confidence_band";
const char* const kRadius = "modules/body/extremity_circle_radius";
const char* const kCircleBand = "modules/body/extremity_circle_band";
const char* const kVisibility = "modules/body/extremity_visibility_threshold";

// A body moving sideways faster than this many of its heights (nose to ankles) a second is
// walking across the picture, not standing in its place (a person reaching for a circle sways
// less; walking out at an easy pace is about three times as fast). Told over at least
// kStrideTime seconds of the last kStrideWindow.
constexpr double kCrossing = 0.25;
constexpr double kStrideTime = 0.25;
constexpr double kStrideWindow = 0.5;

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

using Trigger = BodyPosition::Trigger;

// Error parts, and the gesture that uses the trigger when it is known.
std::vector<std::string> with_gesture(std::vector<std::string> parts, const std::string& gesture) {
    if (!gesture.empty()) parts.push_back(" (body gesture " + gesture + ")");
    return parts;
}

// The trigger as the settings hold it; a landmark the detector has not is refused.
Trigger read_trigger(const Settings& settings, const std::string& name, const std::string& gesture = "") {
    const Value trigger = settings.get(std::string(kTriggers) + "/" + name);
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
    if (!is_body_landmark_name(landmark->as_text()))
        throw ValueError(with_gesture({"The extremity trigger ", name,
                                       " follows a landmark the body detector has not: ", landmark->as_text()},
                                      gesture));
    return {landmark->as_text(), {(*coordinates)[0].as_float(), (*coordinates)[1].as_float()}};
}

// A band width setting: 0 or more, or the band it widens is turned inside out.
ValueError negative_width(const char* key, double width) {
    return ValueError({key, " must be 0 or more, not ", Value(width).repr()});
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
    const Settings settings = Settings::reading();
    for (const Primitive& primitive : primitives) {
        const std::string& name = primitive.name();
        if (extremity_primitives().count(name)) {
            read_trigger(settings, name, gesture_name);
        } else if (name != "idle" && !(pose_classification && pose_classification->class_names().count(name))) {
            throw ValueError({"The body gesture ", gesture_name,
                              " uses a primitive that is neither an extremity trigger nor a pose class: ", name});
        }
    }
}

BodySettings BodySettings::read(const Settings& settings, const NameSet* used_primitives) {
    BodySettings read;
    const double threshold = settings.number(kThreshold);
    const double width = settings.number(kThresholdBand);
    read.confidence = ThresholdBand::for_high(threshold, threshold - width, [&] { return negative_width(kThresholdBand, width); });
    read.touch = {settings.number(kRadius), settings.number(kCircleBand), settings.number(kVisibility)};
    ThresholdBand::for_low(read.touch.radius, read.touch.radius + read.touch.band,
                           [&] { return negative_width(kCircleBand, read.touch.band); });
    // A touching limb lets go at half the visibility: a negative one would turn that inside out.
    ThresholdBand::for_high(read.touch.min_visibility, read.touch.min_visibility / 2, [&] {
        return ValueError({kVisibility, " must be 0 or more, not ", Value(read.touch.min_visibility).repr()});
    });
    for (const std::string& name : used_primitives ? *used_primitives : BodyPosition::primitive_names())
        if (BodyPosition::extremity_primitives().count(name)) read.triggers.emplace(name, read_trigger(settings, name));
    read.equipment = settings.get("modules/body/mode").str() == "equipment";
    return read;
}

BodyPosition::BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives, const Position* previous)
    : BodyPosition(raw_body_data, used_primitives,
                   BodySettings::read(Settings::reading(), used_primitives ? used_primitives.get() : nullptr), previous) {}

BodyPosition::BodyPosition(LandmarkMapPtr raw_body_data, UsedPrimitives used_primitives, const BodySettings& settings,
                           const Position* previous)
    : _data(std::move(raw_body_data)), _used_primitives(std::move(used_primitives)) {
    if (!_data || _data->empty()) return;
    const auto* before = dynamic_cast<const BodyPosition*>(previous);
    _follow_stride(before);
    _calculate_extremity_primitives(settings, before);
    _calculate_exercise_primitives(settings, before);
}

void BodyPosition::_follow_stride(const BodyPosition* previous) {
    const Coords* left_hip = _data->get("left_hip");
    const Coords* right_hip = _data->get("right_hip");
    const Coords* nose = _data->get("nose_extremity");
    const Coords* left_ankle = _data->get("left_ankle_extremity");
    const Coords* right_ankle = _data->get("right_ankle_extremity");
    if (!nose || !left_ankle || !right_ankle) return;
    _stride_of_hips = left_hip && right_hip;
    const double x = _stride_of_hips ? ((*left_hip)[0] + (*right_hip)[0]) / 2 : (*nose)[0];
    const double height = std::abs(((*left_ankle)[1] + (*right_ankle)[1]) / 2 - (*nose)[1]);
    const double now = monotonic_seconds();
    const bool seen_before = previous && previous->_data && !previous->_data->empty();
    // Back after a loss, the body may be walking in: it crosses until it is seen standing.
    _crossing = previous && !seen_before;
    if (seen_before && previous->_stride_of_hips == _stride_of_hips) {
        _crossing = previous->_crossing;
        for (const auto& place : previous->_stride)
            if (now - place.first <= kStrideWindow) _stride.push_back(place);
    }
    _stride.emplace_back(now, x);
    const auto& [then, from] = _stride.front();
    if (now - then >= kStrideTime) _crossing = std::abs(x - from) / (now - then) > kCrossing * height;
}

const NameSet& BodyPosition::used() const { return _used_primitives ? *_used_primitives : primitive_names(); }

bool BodyPosition::touches(const cv::Point2d& centre, const Coords& landmark, const TouchTest& test, bool was) {
    // A point the tracker only guesses (out of the picture, behind the body) touches nothing;
    // a touching limb lets go once it is seen at half that likelihood or less.
    const double visibility = landmark.size() > 3 ? landmark[3] : 1.0;
    if (!ThresholdBand{test.min_visibility, test.min_visibility / 2}.above(visibility, was)) return false;
    const double dx = std::trunc(landmark[0]) - std::trunc(centre.x);
    const double dy = std::trunc(landmark[1]) - std::trunc(centre.y);
    // The disc the preview draws; once touching, a limb lets go only beyond the band around it,
    // so one held at the edge with a tracker's jitter touches once.
    return ThresholdBand{test.radius, test.radius + test.band}.below(std::hypot(dx, dy), was);
}

void BodyPosition::_calculate_extremity_primitives(const BodySettings& settings, const BodyPosition* previous) {
    for (const std::string& name : used()) {
        const auto trigger = settings.triggers.find(name);
        if (trigger == settings.triggers.end()) continue;
        // A landmark this frame lacks (a pose point while the ankles are hidden) decides nothing.
        const Coords* p = _data->get(trigger->second.landmark);
        if (!p || p->size() < 2) continue;
        // The nose is brought to its circle by moving the body.
        if (_crossing && trigger->second.landmark != "nose_extremity") {
            _primitives[name] = false;
            continue;
        }
        _primitives[name] = touches(trigger->second.point, *p, settings.touch, was_true(previous, name));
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

void BodyPosition::_calculate_exercise_primitives(const BodySettings& settings, const BodyPosition* previous) {
    if (_data->size() < kPoseLandmarkNames.size()) return;
    if (!pose_classification || !filtered_pose_classification)
        throw RuntimeError("The body pose classifier is not set up: the body module was never built");
    _classified_names = used();
    const std::optional<ClassificationResult> result =
        (*pose_classification)(_convert_data_to_numpy_arr(*_data), &*_classified_names, settings.equipment);
    // A pose without size says nothing, and must not age the smoothing window either.
    if (!result) return;
    // The window smooths one unbroken run of classified frames: after a body lost for longer than
    // a short dropout, or a frame without a full pose, the pose from before the gap must not
    // carry into this one (a squat seen again standing would count a second time).
    if (!previous || !previous->_classified) filtered_pose_classification->window_data.clear();
    _classified = true;
    // A state ends only once its score falls by the band under the threshold, so a pose held
    // near a state's threshold (a squat paused partway) counts once.
    for (const auto& [name, score] : (*filtered_pose_classification)(*result))
        _primitives[name] = settings.confidence.above(score, was_true(previous, name));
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
