#include "scripts/hand_module/hand_position.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>

#include "scripts/core/errors.h"

namespace zv {
namespace {

using Points = std::map<std::string, Coords>;

// An open hand (image units, y down): fingers spread and stretched, palm towards the camera.
// Integer coordinates keep the equality cases exact.
Points open_hand() {
    return {
        {"wrist", {50, 80, 0}},
        {"thumb_base", {40, 70, 0}}, {"thumb_upperj", {35, 62, 0}}, {"thumb_tip", {31, 56, 0}},
        {"index_base", {44, 60, 0}}, {"index_upperj", {41, 45, 0}}, {"index_tip", {40, 41, 0}},
        {"middle_base", {50, 58, 0}}, {"middle_upperj", {50, 42, 0}}, {"middle_tip", {50, 38, 0}},
        {"ring_base", {56, 60, 0}}, {"ring_upperj", {57, 45, 0}}, {"ring_tip", {57, 41, 0}},
        {"pinky_base", {61, 64, 0}}, {"pinky_upperj", {63, 53, 0}}, {"pinky_tip", {64, 50, 0}},
        {"palm_center", {50, 69, 0}}, {"palm_normal", {50, 69, -1}},
    };
}

LandmarkMapPtr to_map(const Points& points) {
    auto map = std::make_shared<LandmarkMap>();
    for (const auto& [name, c] : points) map->set(name, c);
    return map;
}

Points with(Points points, const Points& changes) {
    for (const auto& [name, c] : changes) points[name] = c;
    return points;
}

const HandSettings kSettings{0.1, 0.15, 999.0};

std::map<std::string, bool> all_states(const HandPosition& position) {
    std::map<std::string, bool> states;
    for (const auto& name : HandPosition::primitive_names()) states[name] = position.get_primitive(name).value();
    return states;
}

TEST(HandPosition, OpenHandGivesTheExpectedTwentyTwoStates) {
    HandPosition position(to_map(open_hand()), nullptr, kSettings);
    std::map<std::string, bool> expected;
    for (const auto& name : HandPosition::primitive_names()) {
        expected[name] = name.ends_with("_stretched") || name == "palm_facing_camera";
    }
    // The thumb is measured against its own tip: pinched whenever the sensitivity is above 0.
    expected["thumb_pinched"] = true;
    EXPECT_EQ(all_states(position), expected);
    EXPECT_EQ(position.get_primitives_names().size(), 22u);
}

struct Case {
    const char* what;
    Points changes;
    std::map<std::string, bool> expected;
    HandSettings settings = kSettings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class HandPrimitiveCases : public testing::TestWithParam<Case> {};

TEST_P(HandPrimitiveCases, States) {
    const Case& c = GetParam();
    HandPosition position(to_map(with(open_hand(), c.changes)), nullptr, c.settings);
    for (const auto& [name, state] : c.expected) {
        EXPECT_EQ(position.get_primitive(name), state) << c.what << ": " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandPrimitiveCases,
    testing::Values(
        // Pulled down includes equality: tip (-24,-32) and upper joint (0,-40) from the wrist.
        Case{"pulldown on equal distance", {{"index_upperj", {50, 40, 0}}, {"index_tip", {26, 48, 0}}},
             {{"index_pulldown", true}}},
        Case{"pulldown tip nearer", {{"middle_tip", {50, 60, 0}}}, {{"middle_pulldown", true}}},
        Case{"ring pulldown", {{"ring_tip", {56, 70, 0}}}, {{"ring_pulldown", true}, {"ring_folded", true}}},
        // Stretched is strict: tip and upper joint equally far from the base.
        Case{"stretched equality", {{"index_tip", {47, 45, 0}}}, {{"index_stretched", false}}},
        Case{"thumb stretched equality is measured from the palm centre",
             {{"thumb_tip", {43, 54, 0}}}, {{"thumb_stretched", false}}},
        Case{"stretched pinky folded back", {{"pinky_tip", {62, 60, 0}}},
             {{"pinky_stretched", false}, {"pinky_folded", true}}},
        Case{"hand closed needs the index tip below the thumb tip", {{"index_tip", {40, 60, 0}}},
             {{"hand_closed", true}}},
        Case{"hand closed on equal y", {{"index_tip", {40, 56, 0}}}, {{"hand_closed", false}}},
        Case{"palm facing away", {{"palm_normal", {50, 69, 1}}}, {{"palm_facing_camera", false}}},
        Case{"palm normal z of exactly 0", {{"palm_normal", {52, 69, 0}}}, {{"palm_facing_camera", false}}},
        Case{"index tip on the thumb tip", {{"index_tip", {31, 56, 0}}},
             {{"index_pinched", true}, {"middle_pinched", false}, {"thumb_pinched", true}}},
        Case{"pinky pinched", {{"pinky_tip", {32, 57, 0}}}, {{"pinky_pinched", true}, {"ring_pinched", false}}},
        // Pinch is strict: a sensitivity of 0 makes even a zero ratio false.
        Case{"pinch sensitivity 0", {{"index_tip", {31, 56, 0}}},
             {{"index_pinched", false}, {"thumb_pinched", false}}, HandSettings{0.0, 0.15, 999.0}},
        Case{"index against middle tip", {{"index_tip", {48, 39, 0}}},
             {{"index_scissor", true}, {"thumb_scissor", false}}},
        Case{"thumb against the index base", {{"thumb_tip", {43, 61, 0}}},
             {{"thumb_scissor", true}, {"index_scissor", false}}},
        Case{"depth separates an index tip lying over the middle tip", {{"index_tip", {50, 38, -60}}},
             {{"index_scissor", false}}}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A narrow palm makes the fold threshold (1.1 palm widths) small enough to test on its own.
TEST(HandPosition, FoldedUsesTheBaseDistanceAndTheOwnPalmThreshold) {
    Points narrow = with(open_hand(), {{"index_base", {48, 60, 0}}, {"pinky_base", {52, 60, 0}}});
    struct Row {
        Points changes;
        bool folded;
    } rows[] = {
        // Tip exactly as far from the palm centre as the base (11), beyond the threshold (4.4).
        {{{"middle_tip", {61, 69, 0}}}, false},
        // Nearer than the base.
        {{{"middle_tip", {59, 69, 0}}}, true},
        // Farther than the base but within the threshold.
        {{{"middle_base", {50, 67, 0}}, {"middle_tip", {53, 69, 0}}}, true},
    };
    for (const auto& row : rows) {
        HandPosition position(to_map(with(narrow, row.changes)), nullptr, kSettings);
        EXPECT_DOUBLE_EQ(position.threshold_distance(), 4.4);
        EXPECT_EQ(position.get_primitive("middle_folded"), row.folded);
    }
}

TEST(HandPosition, ScalingAboutThePalmCentreKeepsEveryState) {
    const Points hands[] = {
        open_hand(),
        with(open_hand(), {{"index_tip", {31, 57, 0}}, {"middle_tip", {50, 60, 0}}, {"ring_tip", {56, 64, 0}},
                           {"thumb_tip", {43, 61, 1}}, {"palm_normal", {50, 69, 2}}}),
    };
    for (const Points& hand : hands) {
        const Coords& c = hand.at("palm_center");
        Points scaled;
        for (const auto& [name, p] : hand) {
            scaled[name] = {c[0] + 3 * (p[0] - c[0]), c[1] + 3 * (p[1] - c[1]), c[2] + 3 * (p[2] - c[2])};
        }
        EXPECT_EQ(all_states(HandPosition(to_map(hand), nullptr, kSettings)),
                  all_states(HandPosition(to_map(scaled), nullptr, kSettings)));
    }
}

TEST(HandPosition, WithoutLandmarksEverythingIsNone) {
    auto used = std::make_shared<const NameSet>(NameSet{"index_pinched", "index_pinch"});
    HandPosition position(nullptr, used, kSettings);
    EXPECT_EQ(position.get_primitives_names(), *used);
    EXPECT_EQ(HandPosition(nullptr, nullptr, kSettings).get_primitives_names().size(), 22u);
    for (const char* name : {"index_pinched", "index_pinch", "no_such"}) {
        EXPECT_EQ(position.get_primitive(name), std::nullopt) << name;
    }
    EXPECT_EQ(position.get_landmark("wrist"), nullptr);
    EXPECT_EQ(position.get_palm_height(), std::nullopt);
    EXPECT_EQ(position.get_finger_tilted_left("index"), std::nullopt);
    EXPECT_EQ(position.get_finger_tilted_right("index"), std::nullopt);
}

TEST(HandPosition, UnknownPrimitiveNameFails) {
    const std::string message = "Attempth to calculate an invalid primitive for the Hand mosule: index_pinch";
    auto used = std::make_shared<const NameSet>(NameSet{"index_pinch"});
    try {
        HandPosition position(to_map(open_hand()), used, kSettings);
        FAIL() << "built";
    } catch (const Error& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{message});
    }
    HandPosition position(to_map(open_hand()), std::make_shared<const NameSet>(), kSettings);
    EXPECT_THROW(position.get_primitive("index_pinch"), Error);
}

TEST(HandPosition, EmptyUsedSetStillSetsTheThresholdAndCalculatesOnDemand) {
    HandPosition position(to_map(open_hand()), std::make_shared<const NameSet>(), kSettings);
    EXPECT_TRUE(position.get_primitives_names().empty());
    // 1.1 times the distance of index base (44, 60) and pinky base (61, 64), never the setting.
    EXPECT_DOUBLE_EQ(position.threshold_distance(), 1.1 * std::sqrt(17.0 * 17.0 + 4.0 * 4.0));
    EXPECT_EQ(position.get_primitive("index_stretched"), true);
    EXPECT_EQ(position.get_primitive("index_folded"), false);
}

TEST(HandPosition, MeasuresAndTilt) {
    HandPosition position(to_map(with(open_hand(), {{"middle_base", {50, 77, 4}}, {"pinky_tip", {50, 50, 0}}})),
                          nullptr, kSettings);
    EXPECT_DOUBLE_EQ(position.get_palm_height().value(), 5.0);
    EXPECT_DOUBLE_EQ(position.get_landmarks_distance("wrist", "middle_base"), 5.0);
    // Palm triangle: wrist-index base, wrist-pinky base, pinky base-index base.
    EXPECT_DOUBLE_EQ(position.get_palm_scalar(),
                     std::sqrt(36.0 + 400.0) + std::sqrt(121.0 + 256.0) + std::sqrt(289.0 + 16.0));
    EXPECT_EQ(position.get_finger_tilted_left("index"), true);
    EXPECT_EQ(position.get_finger_tilted_right("index"), false);
    EXPECT_EQ(position.get_finger_tilted_left("ring"), false);
    // A tip straight above the wrist counts as tilted right.
    EXPECT_EQ(position.get_finger_tilted_left("pinky"), false);
    EXPECT_EQ(position.get_finger_tilted_right("pinky"), true);
    EXPECT_EQ(position.get_finger_tilted_left("sixth"), std::nullopt);
    EXPECT_EQ(position.get_finger_tilted_right("sixth"), std::nullopt);
    EXPECT_EQ(position.get_landmark("sixth_tip"), nullptr);
}

// The palm perimeter of `open_hand`: the pinch ratios below are in its units.
double open_palm() { return std::sqrt(36.0 + 400.0) + std::sqrt(121.0 + 256.0) + std::sqrt(289.0 + 16.0); }

// `open_hand` with each given fingertip this many palm perimeters right of the thumb tip.
Points tips_at(const std::map<std::string, double>& ratios) {
    Points changes;
    for (const auto& [finger, ratio] : ratios) changes[finger + "_tip"] = {31 + ratio * open_palm(), 56, 0};
    return with(open_hand(), changes);
}

// Each position is built with the one before: a pinch begins below the sensitivity (0.1) and
// lets go only at the release sensitivity (0.13), so jitter at either value changes nothing.
TEST(HandPosition, PinchTakesABandWithThePreviousPosition) {
    const HandSettings band{0.1, 0.15, 999.0, 0.13};
    auto used = std::make_shared<const NameSet>(NameSet{"index_pinched"});
    std::string states;
    std::shared_ptr<HandPosition> previous;
    for (double r : {0.12, 0.105, 0.099, 0.11, 0.125, 0.129, 0.131, 0.12, 0.101, 0.095}) {
        previous = std::make_shared<HandPosition>(to_map(tips_at({{"index", r}})), used, band, previous.get());
        states += previous->get_primitive("index_pinched") == PrimitiveState(true) ? '1' : '0';
    }
    EXPECT_EQ(states, "0011110001");
    // No previous position, or one without a hand: nothing was pinched.
    EXPECT_EQ(HandPosition(to_map(tips_at({{"index", 0.11}})), used, band).get_primitive("index_pinched"), false);
    const HandPosition lost(nullptr, used, band);
    EXPECT_EQ(HandPosition(to_map(tips_at({{"index", 0.11}})), used, band, &lost).get_primitive("index_pinched"),
              false);
}

// The index lying beside a pinching middle finger comes about as near the thumb as the middle
// finger: a pinch begins only on a finger nearer the thumb than every other by the band's width
// (0.03 here), and one under way is kept.
TEST(HandPosition, PinchBeginsOnTheFingerNearestTheThumb) {
    const HandSettings band{0.1, 0.15, 999.0, 0.13};
    struct Case {
        const char* what;
        std::map<std::string, double> before, now;
        std::map<std::string, bool> pinched;
    };
    const Case cases[] = {
        {"middle on the thumb, index beside it", {}, {{"middle", 0.02}, {"index", 0.09}},
         {{"middle_pinched", true}, {"index_pinched", false}, {"thumb_pinched", true}}},
        {"index pinching, the middle closes in", {{"index", 0.03}}, {{"middle", 0.02}, {"index", 0.09}},
         {{"middle_pinched", true}, {"index_pinched", true}}},
        {"about as near: neither yet", {}, {{"pinky", 0.05}, {"ring", 0.075}},
         {{"pinky_pinched", false}, {"ring_pinched", false}}},
        {"nearer by the band: the pinky", {}, {{"pinky", 0.05}, {"ring", 0.085}},
         {{"pinky_pinched", true}, {"ring_pinched", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HandPosition before(to_map(tips_at(c.before)), nullptr, band);
        const HandPosition now(to_map(tips_at(c.now)), nullptr, band, &before);
        for (const auto& [name, state] : c.pinched) EXPECT_EQ(now.get_primitive(name), state) << name;
    }
}

TEST(HandPosition, DistanceCountsDepth) {
    EXPECT_DOUBLE_EQ(dist({0.25, 0.5, 0.0}, {0.25, 0.5, 0.5}), 0.5);
    EXPECT_DOUBLE_EQ(dist({1, 2, 3}, {4, 6, 3}), 5.0);
}

}  // namespace
}  // namespace zv
