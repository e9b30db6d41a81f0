#include "scripts/head_module/head_position.h"

#include "scripts/core/errors.h"
#include "scripts/core/threshold_band.h"
#include "scripts/head_module/head_biometrics.h"
#include "scripts/head_module/resting_face.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

const char* const kNoseBoxSize = "events/nose_tracking/nose_box_percentage_size";
const char* const kNoseBoxCentreX = "events/nose_tracking/nose_box_centre_X";
const char* const kNoseBoxCentreY = "events/nose_tracking/nose_box_centre_Y";
// The keys of "modules/head" the face states compare with, in the order of their primitives (the
// eyebrow key is spelled differently from its primitive, and a smile is told by how much wider
// the mouth is than at rest), and whether the state is held while its measure is high (the
// others while it is low).
const std::array<const char*, 7> kThresholdKeys{"smile_widening", "open_mouth", "fish_face", "raise_eyebrow",
                                                "eyes_close",  "turn_left",  "turn_right"};
constexpr std::array<bool, 7> kHeldHigh{true, true, false, true, false, false, true};
// Where each state ends again: "modules/head/release/<threshold key>".
const char* const kRelease = "release";
// How far, in jaw widths, the shape predictor's mouth may move when the face's box moves for the
// mouth to count as seen clearly: both the detector's measure and its threshold in "modules/head".
const char* const kMouthFit = "mouth_fit";

double number(const Value& dict, const char* key) { return dict[key].as_float(); }

ThresholdBand band(const Value& thresholds, const char* key) {
    return ThresholdBand{number(thresholds, key), number(thresholds[kRelease], key)};
}

const Coords& landmark(const LandmarkMap& landmarks, const std::string& name) {
    const Coords* c = landmarks.get(name);
    if (!c) throw KeyError("'" + name + "'");
    return *c;
}

HeadBiometrics::Points face_points(const LandmarkMap& landmarks) {
    HeadBiometrics::Points points;
    for (size_t i = 0; i < points.size(); ++i) {
        const Coords& c = landmark(landmarks, std::to_string(i));
        points[i] = cv::Point2d(c.at(0), c.at(1));
    }
    return points;
}

}  // namespace

const std::array<std::string, HeadPosition::PRIMITIVE_COUNT>& HeadPosition::primitive_names() {
    static const std::array<std::string, PRIMITIVE_COUNT> names{
        "smiling",    "open_mouth", "fish_face",  "raise_eye_brow", "eyes_close", "turn_left",
        "turn_right", "nose_point", "nose_right", "nose_left",      "nose_up",    "nose_down"};
    return names;
}

std::array<bool, 7> HeadPosition::face_states(const Value& b, const Value& t, const std::array<bool, 7>& was) {
    const double width = number(b, "mouth_width_ratio");
    const bool open = band(t, "open_mouth").above(number(b, "mar"), was[1]);
    return {
        // A smile is a closed mouth held wide and still, seen clearly: a wide mouth that opens
        // and closes is a laugh or talk, and a mouth under a hand is one the shape predictor
        // made up.
        band(t, "smile_widening").above(number(b, "mouth_widening"), was[0]) && !open &&
            number(b, "mouth_steady") > 0,
        open,
        band(t, "fish_face").below(width, was[2]),
        band(t, "raise_eyebrow").above(number(b, "distance_bw_eye_and_eyebrows"), was[3]),
        band(t, "eyes_close").below(number(b, "ear"), was[4]),
        band(t, "turn_left").below(number(b, "head_turn_ratio"), was[5]),
        band(t, "turn_right").above(number(b, "head_turn_ratio"), was[6]),
    };
}

std::array<bool, 4> HeadPosition::nose_directions(double x, double y, const NoseBox& box) {
    // Mirrored image: a nose left of the box is turned to the user's right.
    return {x < box.centre_x - box.size, x > box.centre_x + box.size, y < box.centre_y - box.size,
            y > box.centre_y + box.size};
}

HeadPosition::HeadPosition(LandmarkMapPtr raw_data, UsedPrimitives used_primitives, const Position* previous)
    : HeadPosition(std::move(raw_data), std::move(used_primitives), HeadSettings::read(Settings::reading()), previous) {}

HeadPosition::HeadPosition(LandmarkMapPtr raw_data, UsedPrimitives used_primitives, const HeadSettings& settings,
                           const Position* previous)
    : _landmarks(std::move(raw_data)), _used_primitives(std::move(used_primitives)) {
    _calibration_metrics = settings.thresholds;
    const auto* before = dynamic_cast<const HeadPosition*>(previous);
    if (!_landmarks) {
        // Unseen, the face keeps the rest it had.
        if (before) _rest = before->_rest;
        return;
    }

    _biometrics = HeadBiometrics(face_points(*_landmarks)).get_biometrics();
    // The mouth seen clearly: the shape predictor's mouth stays where it is when the face's box
    // moves a little; one it makes up under a hand moves with the box. Frames from elsewhere
    // than the detector (without the measure) are taken as clear.
    const Coords* fit = _landmarks->get(kMouthFit);
    if (fit) _biometrics.as_dict().set(kMouthFit, fit->at(0));
    const bool clear = !fit || !(fit->at(0) > number(_calibration_metrics, kMouthFit));
    // The mouth's width against the face's rest, learned from the frames before. Until the face
    // has been seen still for most of a second its rest is not known, and nothing is wider
    // than it.
    const RestingFacePtr rest = before && before->_rest ? before->_rest : std::make_shared<RestingFace>();
    const double width = number(_biometrics, "mouth_width_ratio");
    const double widening = rest->known() ? width / *rest->mouth_width_ratio() : 1.0;
    _biometrics.as_dict().set("mouth_widening", widening);
    _rest = rest->with(width, number(_biometrics, "mar"), clear,
                       widening > number(_calibration_metrics[kRelease], "smile_widening"));
    _biometrics.as_dict().set("mouth_steady", _rest->held_wide() ? 1.0 : 0.0);
    std::array<bool, 7> was{};
    for (size_t i = 0; i < was.size(); ++i) was[i] = was_true(previous, primitive_names()[i]);
    const std::array<bool, 7> face = face_states(_biometrics, _calibration_metrics, was);
    for (size_t i = 0; i < face.size(); ++i) _primitives[i] = face[i];
    const std::array<bool, 7> beyond = face_states(_biometrics, _calibration_metrics);
    for (size_t i = 0; i < beyond.size(); ++i) _beyond[i] = beyond[i];
    _primitives[7] = true;

    const Coords& nose = landmark(*_landmarks, "nose_point");
    const std::array<bool, 4> nose_states = nose_directions(nose.at(0), nose.at(1), settings.box);
    for (size_t i = 0; i < nose_states.size(); ++i) _primitives[8 + i] = nose_states[i];
}

PrimitiveState HeadPosition::get_primitive(const std::string& name) const {
    const auto& names = primitive_names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return _primitives[i];
    }
    return std::nullopt;
}

PrimitiveState HeadPosition::beyond_threshold(const std::string& name) const {
    const auto& names = primitive_names();
    for (size_t i = 0; i < _beyond.size(); ++i)
        if (names[i] == name) return _beyond[i];
    return std::nullopt;
}

const Coords* HeadPosition::get_landmark(const std::string& name) const {
    return _landmarks ? _landmarks->get(name) : nullptr;
}

const NameSet& HeadPosition::get_primitives_names() const {
    static const NameSet none;
    return _used_primitives ? *_used_primitives : none;
}

void HeadPosition::check_settings() { HeadSettings::read(Settings::reading()); }

HeadSettings HeadSettings::read(const Settings& settings) {
    for (size_t i = 0; i < kThresholdKeys.size(); ++i) {
        const std::string key = std::string("modules/head/") + kThresholdKeys[i];
        const std::string release_key = std::string("modules/head/") + kRelease + "/" + kThresholdKeys[i];
        const double on = settings.number(key);
        const double off = settings.number(release_key);
        // A release beyond the threshold would end a state in the frame it begins.
        auto refusal = [&] {
            return ValueError({release_key, kHeldHigh[i] ? " must be at most " : " must be at least ", key, " (",
                               Value(on).repr(), "), not ", Value(off).repr()});
        };
        if (kHeldHigh[i])
            ThresholdBand::for_high(on, off, refusal);
        else
            ThresholdBand::for_low(on, off, refusal);
    }
    const std::string fit_key = std::string("modules/head/") + kMouthFit;
    const double fit = settings.number(fit_key);
    if (!(fit > 0)) throw ValueError({fit_key, " must be above 0, not ", Value(fit).repr()});
    HeadSettings read;
    // A copy: the settings read may be the shared ones, which an editor may change meanwhile.
    read.thresholds = settings.get("modules/head").deep_copy();
    read.box.size = settings.number(kNoseBoxSize);
    read.box.centre_x = settings.number(kNoseBoxCentreX);
    read.box.centre_y = settings.number(kNoseBoxCentreY);
    return read;
}

}  // namespace zv
