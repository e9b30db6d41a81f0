/*
 * Checks the measures taken from a face's 68 landmark points against numbers small enough to work
 * out by hand. A default face supplies the points a test doesn't care about, and the test
 * overrides those its measure reads. Points are passed in directly, so no detector or picture is
 * involved.
 */
#include "scripts/head_module/head_biometrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace zv {
namespace {

using Points = HeadBiometrics::Points;

// 68 distinct points with no coinciding pairs that the measures divide by.
Points face(const std::map<int, cv::Point2d>& changes = {}) {
    Points p;
    // x grows by 3 with each index, so horizontal distances between two points are non-zero as
    // well: points 3 and 15 give 145 - 109 = 36.
    for (int i = 0; i < 68; ++i) p[i] = cv::Point2d(100 + 3 * i, 50 + (7 * i) % 89);
    for (const auto& [i, c] : changes) p[i] = c;
    return p;
}

double measure(const Points& points, const char* key) { return HeadBiometrics(points).get_biometrics()[key].as_float(); }

TEST(HeadBiometrics, NoLandmarksGiveNoMeasures) {
    EXPECT_TRUE(HeadBiometrics(std::nullopt).get_biometrics().as_dict().empty());
}

TEST(HeadBiometrics, KeysComeInTheirOrder) {
    // Kept in a named object because, before C++23, a temporary in the range expression would be
    // destroyed before the loop body runs.
    const HeadBiometrics biometrics(face());
    std::vector<std::string> keys;
    for (const auto& [k, v] : biometrics.get_biometrics().as_dict()) keys.push_back(k.as_text());
    EXPECT_EQ(keys, (std::vector<std::string>{"jaw_width", "mouth_width_ratio", "distance_bw_eye_and_eyebrows",
                                              "mar", "ear", "head_turn_ratio"}));
}

TEST(HeadBiometrics, EyeAspectRatio) {
    // The lids are 4 apart at both places and the corners 10 apart: (4 + 4) / (2 * 10) = 0.4.
    const std::array<cv::Point2d, 6> eye{{{0, 0}, {3, -2}, {7, -2}, {10, 0}, {7, 2}, {3, 2}}};
    EXPECT_DOUBLE_EQ(HeadBiometrics::_eye_aspect_ratio(eye), 0.4);
    std::map<int, cv::Point2d> both;
    for (int k = 0; k < 6; ++k) {
        both[36 + k] = eye[k] + cv::Point2d(200, 300);
        both[42 + k] = eye[k] + cv::Point2d(400, 300);
    }
    EXPECT_DOUBLE_EQ(measure(face(both), "ear"), 0.4);
}

TEST(HeadBiometrics, MouthAspectRatioReadsOnlyTheInnerLips) {
    const std::map<int, cv::Point2d> inner{{60, {0, 0}},  {64, {20, 0}},  {61, {5, -1}}, {67, {5, 1}},
                                           {62, {10, -2}}, {66, {10, 2}}, {63, {15, -1}}, {65, {15, 1}}};
    EXPECT_DOUBLE_EQ(measure(face(inner), "mar"), 0.2);
    std::map<int, cv::Point2d> moved = inner;
    // Throws the outer lip points far away; the result must stay the same.
    for (int i = 48; i < 60; ++i) moved[i] = cv::Point2d(-50 * i, 13 * i);
    EXPECT_DOUBLE_EQ(measure(face(moved), "mar"), 0.2);
}

TEST(HeadBiometrics, MouthWidthIsHorizontalAndRelativeToTheJaw) {
    // The jaw points also differ by 60 in y, yet the width is 200 - 100 = 100; the mouth gives 45
    // / 100.
    const Points p = face({{3, {100, 200}}, {15, {200, 260}}, {49, {130, 300}}, {55, {175, 300}}});
    EXPECT_EQ(HeadBiometrics(p).get_biometrics()["jaw_width"], Value(100));
    EXPECT_DOUBLE_EQ(measure(p, "mouth_width_ratio"), 0.45);
    EXPECT_DOUBLE_EQ(measure(face({{3, {100, 200}}, {15, {200, 260}}, {49, {130, 280}}, {55, {175, 333}}}),
                         "mouth_width_ratio"),
                     0.45);
}

TEST(HeadBiometrics, EyebrowDistanceIsTheMeanOfBothSidesInJawWidths) {
    // d1 is the mean of 10 and 20, d2 of 30 and 40; their mean 25 over the jaw width 100 gives
    // 0.25.
    const Points p = face({{3, {0, 0}}, {15, {100, 0}},
                           {20, {0, 0}}, {38, {0, 10}}, {21, {5, 0}}, {39, {5, 20}},     // d1 = 15
                           {25, {50, 0}}, {45, {50, 30}}, {24, {60, 0}}, {44, {60, 40}}});  // d2 = 35
    EXPECT_DOUBLE_EQ(measure(p, "distance_bw_eye_and_eyebrows"), 0.25);
}

TEST(HeadBiometrics, HeadTurnRatio) {
    const cv::Point2d nose(100, 100);
    // |P33 - P3| = 60 and |P33 - P13| = 40, then swapped, then equal.
    EXPECT_DOUBLE_EQ(measure(face({{33, nose}, {3, {40, 100}}, {13, {100, 140}}}), "head_turn_ratio"), 1.5);
    EXPECT_DOUBLE_EQ(measure(face({{33, nose}, {3, {100, 140}}, {13, {40, 100}}}), "head_turn_ratio"), 2.0 / 3.0);
    // Both offsets are (36, 48), of length 60.
    EXPECT_EQ(measure(face({{33, nose}, {3, {64, 52}}, {13, {136, 148}}}), "head_turn_ratio"), 1.0);
}

TEST(HeadBiometrics, ZeroJawWidthGivesNonFiniteRatiosWithoutError) {
    // Equal x makes the divisor zero, and floating-point division then gives infinity or NaN.
    // "mar" doesn't use the jaw width.
    const Points p = face({{3, {100, 200}}, {15, {100, 260}}});
    EXPECT_EQ(HeadBiometrics(p).get_biometrics()["jaw_width"], Value(0));
    EXPECT_FALSE(std::isfinite(measure(p, "mouth_width_ratio")));
    EXPECT_FALSE(std::isfinite(measure(p, "distance_bw_eye_and_eyebrows")));
    EXPECT_TRUE(std::isfinite(measure(p, "mar")));
}

}  // namespace
}  // namespace zv
