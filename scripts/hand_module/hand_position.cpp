/*
 * Turns one hand's landmarks into yes/no primitives such as folded, stretched or pinched fingers.
 * The constructor looks each landmark name up once, keeps a pointer per point, takes over the
 * pinches held by the previous position, and then works out the primitives in use. A table pairs
 * each primitive with a rule and a finger, and one switch runs the rules over distances between
 * points. Results land in a cache that get_primitive also fills on demand for names outside the
 * used set. With no landmark map the primitives have no value, while a map lacking a needed point
 * raises a KeyError.
 */
#include "scripts/hand_module/hand_position.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "scripts/core/errors.h"
#include "scripts/core/threshold_band.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

using P = HandPosition::Point;

enum class Calc { palm_facing_camera, hand_closed, pulldown, scissor, folded, stretched, pinched };
enum Finger : int { thumb, index, middle, ring, pinky };

// One table row: the rule and the finger it is applied to. Only the scissor rule reads `joint`;
// the other rows carry the wrist there as filler.
struct Calculator {
    Calc calc;
    Finger finger;
    P joint;  // the second finger's joint of a scissor
};

// These three lean on the layout of HandPosition::Point: tips, bases and upper joints each lie in
// one run, thumb to pinky, in the order of Finger. For ring (3) they give 0+3 ring_tip, 5+3
// ring_base and 11+3 ring_upperj, so reordering either enum breaks them.
constexpr P tip_of(Finger f) { return static_cast<P>(static_cast<int>(P::thumb_tip) + static_cast<int>(f)); }
constexpr P base_of(Finger f) { return static_cast<P>(static_cast<int>(P::thumb_base) + static_cast<int>(f)); }
constexpr P upperj_of(Finger f) { return static_cast<P>(static_cast<int>(P::thumb_upperj) + static_cast<int>(f)); }

// The calculation table; its order is also the order of the names when no used set is given.
constexpr std::array<Calculator, HandPosition::PRIMITIVE_COUNT> CALCULATORS{{
    {Calc::palm_facing_camera, thumb, P::wrist},
    {Calc::hand_closed, thumb, P::wrist},
    {Calc::pulldown, index, P::wrist},
    {Calc::pulldown, middle, P::wrist},
    {Calc::pulldown, ring, P::wrist},
    {Calc::scissor, index, P::middle_tip},
    {Calc::scissor, thumb, P::index_base},
    {Calc::folded, thumb, P::wrist},
    {Calc::folded, index, P::wrist},
    {Calc::folded, middle, P::wrist},
    {Calc::folded, ring, P::wrist},
    {Calc::folded, pinky, P::wrist},
    {Calc::stretched, thumb, P::wrist},
    {Calc::stretched, index, P::wrist},
    {Calc::stretched, middle, P::wrist},
    {Calc::stretched, ring, P::wrist},
    {Calc::stretched, pinky, P::wrist},
    {Calc::pinched, thumb, P::wrist},
    {Calc::pinched, index, P::wrist},
    {Calc::pinched, middle, P::wrist},
    {Calc::pinched, ring, P::wrist},
    {Calc::pinched, pinky, P::wrist},
}};

// The number found here indexes both the calculation table and the result cache, so a name's place
// in primitive_names() has to be its row in CALCULATORS.
const std::unordered_map<std::string, size_t>& primitive_index() {
    static const std::unordered_map<std::string, size_t> index = [] {
        std::unordered_map<std::string, size_t> m;
        const auto& names = HandPosition::primitive_names();
        for (size_t i = 0; i < names.size(); ++i) m.emplace(names[i], i);
        return m;
    }();
    return index;
}

const std::unordered_map<std::string, int>& point_index() {
    static const std::unordered_map<std::string, int> index = [] {
        std::unordered_map<std::string, int> m;
        const auto& names = HandPosition::point_names();
        for (size_t i = 0; i < names.size(); ++i) m.emplace(names[i], static_cast<int>(i));
        return m;
    }();
    return index;
}

// The table index of a finger's pinched primitive.
size_t pinched_index(Finger f) {
    // Searches by rule and finger instead of counting on a fixed offset, so rows may move; at
    // present the middle finger gives 19.
    for (size_t i = 0; i < CALCULATORS.size(); ++i)
        if (CALCULATORS[i].calc == Calc::pinched && CALCULATORS[i].finger == f) return i;
    throw GeneralError("no pinched primitive for a finger");
}

const NameSet& all_primitive_names() {
    static const NameSet names(HandPosition::primitive_names().begin(), HandPosition::primitive_names().end());
    return names;
}

}  // namespace

double dist(const Coords& x, const Coords& y) {
    // Points of different length are refused rather than compared over their shared components.
    // With equal lengths, (0,0,0) to (3,4,0) gives 5.
    if (x.size() != y.size()) {
        throw ValueError("operands could not be broadcast together with shapes (" + std::to_string(x.size()) +
                         ",) (" + std::to_string(y.size()) + ",) ");
    }
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double diff = x[i] - y[i];
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

// Entry i names row i of CALCULATORS. A new primitive needs its name and its row at the same
// place, and PRIMITIVE_COUNT raised.
const std::array<std::string, HandPosition::PRIMITIVE_COUNT>& HandPosition::primitive_names() {
    static const std::array<std::string, PRIMITIVE_COUNT> names{
        "palm_facing_camera", "hand_closed", "index_pulldown", "middle_pulldown", "ring_pulldown",
        "index_scissor", "thumb_scissor", "thumb_folded", "index_folded", "middle_folded",
        "ring_folded", "pinky_folded", "thumb_stretched", "index_stretched", "middle_stretched",
        "ring_stretched", "pinky_stretched", "thumb_pinched", "index_pinched", "middle_pinched",
        "ring_pinched", "pinky_pinched"};
    return names;
}

// Same order as the Point enum: point_index() turns a name's place here into its slot in _points,
// and point() uses it the other way round for its error text.
const std::array<std::string, HandPosition::POINT_COUNT>& HandPosition::point_names() {
    static const std::array<std::string, POINT_COUNT> names{
        "thumb_tip", "index_tip", "middle_tip", "ring_tip", "pinky_tip",
        "thumb_base", "index_base", "middle_base", "ring_base", "pinky_base",
        "wrist",
        "thumb_upperj", "index_upperj", "middle_upperj", "ring_upperj", "pinky_upperj",
        "palm_center", "palm_normal"};
    return names;
}

namespace {
[[noreturn]] void invalid_primitive(const std::string& name) {
    throw GeneralError("Attempth to calculate an invalid primitive for the Hand mosule: " + name);
}
}  // namespace

void HandPosition::check_primitive_name(const std::string& name) {
    if (!primitive_index().count(name)) invalid_primitive(name);
}

HandSettings HandSettings::read(const Settings& config) {
    HandSettings settings;
    settings.pinch_sensitivity = config.number("modules/hand/position_pinch_sensitivity");
    settings.scissor_sensitivity = config.number("modules/hand/position_scissor_sensitivity");
    settings.threshold_distance = config.number("modules/hand/position_threshold_distance");
    static const std::string release_key = "modules/hand/position_pinch_release_sensitivity";
    settings.pinch_release_sensitivity = config.number(release_key);
    ThresholdBand::for_low(settings.pinch_sensitivity, settings.pinch_release_sensitivity, [&] {
        return ValueError({release_key, " must not be below \"position_pinch_sensitivity\" (" +
                                            Value(settings.pinch_sensitivity).repr() + "), not " +
                                            Value(settings.pinch_release_sensitivity).repr()});
    });
    return settings;
}

HandPosition::HandPosition(LandmarkMapPtr raw_hand_data, UsedPrimitives used_primitives, const Position* previous)
    : HandPosition(std::move(raw_hand_data), std::move(used_primitives), HandSettings::read(Settings::reading()),
                   previous) {}

// The release value is raised to at least the pinch value, for settings that were not filled by
// read(). Pinch 0.2 with release left at 0 works as 0.2 and 0.2, a band without width.
HandPosition::HandPosition(LandmarkMapPtr raw_hand_data, UsedPrimitives used_primitives, const HandSettings& settings,
                           const Position* previous)
    : _pinch_sensitivity(settings.pinch_sensitivity),
      _scissor_sensitivity(settings.scissor_sensitivity),
      _threshold_distance(settings.threshold_distance),
      _pinch_release_sensitivity(std::max(settings.pinch_sensitivity, settings.pinch_release_sensitivity)),
      _landmarks(std::move(raw_hand_data)),
      _used_primitives(std::move(used_primitives)) {
    // Without landmarks nothing is calculated, and the threshold distance stays at the configured
    // value.
    if (!_landmarks) return;
    const auto& index = point_index();
    for (const auto& entry : *_landmarks) {
        auto it = index.find(entry.name);
        // The pointer leads into the map held by _landmarks, so that map must stay unchanged while
        // this position lives. Names that are not hand points are skipped.
        if (it != index.end() && entry.coordinates) _points[static_cast<size_t>(it->second)] = &*entry.coordinates;
    }
    // Has to come before the calculation: pinched() reads _was_pinched, and its answer is then
    // cached.
    _remember_pinches(previous);
    _calculate_primitives();
}

void HandPosition::_remember_pinches(const Position* previous) {
    if (!previous) return;
    const NameSet& used = get_primitives_names();
    for (int f = thumb; f <= pinky; ++f) {
        const std::string& name = primitive_names()[pinched_index(static_cast<Finger>(f))];
        // A finger whose pinch is not in the used set counts as not pinched before, so asking for
        // it later applies the stricter rule for beginning a pinch.
        if (used.count(name)) _was_pinched[static_cast<size_t>(f)] = was_true(previous, name);
    }
}

const Coords& HandPosition::point(Point p) const {
    const Coords* c = _points[static_cast<size_t>(p)];
    if (!c) throw KeyError("'" + point_names()[static_cast<size_t>(p)] + "'");
    return *c;
}

// Replaces the configured distance by one that grows with the hand: index base to pinky base of
// 0.2 gives 0.22.
void HandPosition::_update_threshold_distance() { _threshold_distance = d(P::index_base, P::pinky_base) * 1.1; }

void HandPosition::_calculate_primitives() {
    // Needed first because the folded rule compares with this distance. It also makes index_base
    // and pinky_base required, even when the used set is empty.
    _update_threshold_distance();
    for (const std::string& name : get_primitives_names()) {
        auto it = primitive_index().find(name);
        if (it == primitive_index().end()) invalid_primitive(name);
        _calculate_primitive(it->second);
    }
}

double HandPosition::palm_scalar() const {
    return d(P::wrist, P::index_base) + d(P::wrist, P::pinky_base) + d(P::pinky_base, P::index_base);
}

void HandPosition::_calculate_primitive(size_t i) const {
    const Calculator& c = CALCULATORS[i];
    const Finger f = c.finger;
    bool state = false;
    switch (c.calc) {
        case Calc::palm_facing_camera:
            // Component 2 is the depth: true when the normal's point has a smaller depth than the
            // palm centre, false when they are equal.
            state = point(P::palm_normal).at(2) - point(P::palm_center).at(2) < 0;
            break;
        case Calc::hand_closed:
            // Component 1 grows downwards in the image, so this is true when the index tip lies
            // lower than the thumb tip.
            state = point(P::index_tip).at(1) > point(P::thumb_tip).at(1);
            break;
        case Calc::pulldown:
            state = d(P::wrist, tip_of(f)) <= d(P::wrist, upperj_of(f));
            break;
        case Calc::scissor:
            state = d(tip_of(f), c.joint) / palm_scalar() < _scissor_sensitivity;
            break;
        case Calc::folded:
            // Either test is enough. With a threshold of 0.22, a tip 0.2 from the palm centre is
            // folded even if its base is only 0.15 away.
            state = d(tip_of(f), P::palm_center) < d(base_of(f), P::palm_center) ||
                    d(P::palm_center, tip_of(f)) < _threshold_distance;
            break;
        case Calc::stretched:
            // The thumb is measured from the palm centre, the other fingers from their own base.
            // This is not the negation of folded: both can hold at once, or neither.
            state = f == thumb ? d(tip_of(f), P::palm_center) > d(upperj_of(f), P::palm_center)
                               : d(tip_of(f), base_of(f)) > d(upperj_of(f), base_of(f));
            break;
        case Calc::pinched:
            state = pinched(f);
            break;
    }
    _primitives[i] = state;
}

// A pinch begins below the pinch sensitivity and lasts until the release sensitivity. It begins
// only on a finger nearer the thumb than every other by the band's width: the index lying beside
// a pinching middle finger comes about as near the thumb as the middle finger on the way in, and
// the tracker's jitter must not decide which of the two pinches.
bool HandPosition::pinched(int finger) const {
    const Finger f = static_cast<Finger>(finger);
    const double scale = palm_scalar();
    // The thumb is measured against its own tip, as the table defines it.
    const double distance = d(tip_of(f), P::thumb_tip);
    const ThresholdBand band{_pinch_sensitivity, _pinch_release_sensitivity};
    // A held pinch is judged by its own ratio alone; other fingers coming near the thumb do not
    // end it.
    if (_was_pinched[static_cast<size_t>(f)]) return band.below(distance / scale, true);
    if (!band.below(distance / scale, false)) return false;
    // The thumb's distance to itself is zero, so the comparison below would let any fingertip near
    // the thumb veto it.
    if (f == thumb) return true;
    // The band's width is a ratio; times the perimeter it becomes a distance. With 0.10, 0.13 and
    // a perimeter of 1.0 the lead is 0.03: index at 0.05 and middle at 0.07 block each other,
    // while middle at 0.09 lets the index begin.
    const double lead = (band.off - band.on) * scale;
    for (Finger other : {index, middle, ring, pinky})
        if (other != f && d(tip_of(other), P::thumb_tip) < distance + lead) return false;
    return true;
}

PrimitiveState HandPosition::get_primitive(const std::string& name) const {
    // Comes before the name check, so without landmarks even an unknown name gives no value
    // instead of an error.
    if (!_landmarks) return std::nullopt;
    auto it = primitive_index().find(name);
    if (it == primitive_index().end()) invalid_primitive(name);
    // Reached for names outside the used set; the result is kept, so later calls do not repeat the
    // work.
    if (!_primitives[it->second]) _calculate_primitive(it->second);
    return _primitives[it->second];
}

const Coords* HandPosition::get_landmark(const std::string& name) const {
    return _landmarks ? _landmarks->get(name) : nullptr;
}

const NameSet& HandPosition::get_primitives_names() const {
    // A null set means all the primitives, whereas an empty set means none are calculated ahead.
    return _used_primitives ? *_used_primitives : all_primitive_names();
}

double HandPosition::get_landmarks_distance(const std::string& name1, const std::string& name2) const {
    const Coords* a = get_landmark(name1);
    const Coords* b = get_landmark(name2);
    if (!a) throw KeyError("'" + name1 + "'");
    if (!b) throw KeyError("'" + name2 + "'");
    return dist(*a, *b);
}

std::optional<double> HandPosition::get_palm_height() const {
    const Coords* middle_base = get_landmark("middle_base");
    const Coords* wrist = get_landmark("wrist");
    if (!middle_base || !wrist) return std::nullopt;
    return dist(*middle_base, *wrist);
}

// Goes through the landmark names, so it works on any Position. The divisor must stay the same
// perimeter as in palm_scalar(), or the ratio no longer compares with the pinch sensitivity.
std::optional<double> pinch_ratio(const Position& hand, const std::string& finger) {
    if (finger == "thumb") return std::nullopt;
    const Coords* tip = hand.get_landmark(finger + "_tip");
    const Coords* thumb = hand.get_landmark("thumb_tip");
    const Coords* wrist = hand.get_landmark("wrist");
    const Coords* index = hand.get_landmark("index_base");
    const Coords* pinky = hand.get_landmark("pinky_base");
    if (!tip || !thumb || !wrist || !index || !pinky) return std::nullopt;
    return dist(*tip, *thumb) / (dist(*wrist, *index) + dist(*wrist, *pinky) + dist(*pinky, *index));
}

double HandPosition::get_palm_scalar() const {
    return get_landmarks_distance("wrist", "index_base") + get_landmarks_distance("wrist", "pinky_base") +
           get_landmarks_distance("pinky_base", "index_base");
}

std::optional<bool> HandPosition::get_finger_tilted_left(const std::string& finger_name) const {
    const Coords* wrist = get_landmark("wrist");
    const Coords* tip = get_landmark(finger_name + "_tip");
    if (!wrist || !tip) return std::nullopt;
    // Compares horizontal places only; a tip exactly above or below the wrist is not left.
    return tip->at(0) < wrist->at(0);
}

std::optional<bool> HandPosition::get_finger_tilted_right(const std::string& finger_name) const {
    const std::optional<bool> left = get_finger_tilted_left(finger_name);
    if (!left) return std::nullopt;
    // The plain opposite of left, so a tip level with the wrist in x counts as right; a missing
    // landmark stays without an answer.
    return !*left;
}

}  // namespace zv
