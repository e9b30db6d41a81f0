#include "scripts/head_module/head_position.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

const char* const kConfig = R"({
    "modules": {"head": {"smiling": 0.45, "open_mouth": 0.5, "fish_face": 0.3, "raise_eyebrow": 0.25,
                         "eyes_close": 0.2, "turn_left": 0.6, "turn_right": 1.6, "gestures_max_pos_queue": 3}},
    "events": {"nose_tracking": {"nose_box_percentage_size": 0.25, "nose_box_centre_X": 0.5,
                                 "nose_box_centre_Y": 0.5}}
})";

// 68 distinct face points (pixels) and the nose point at the given fractions.
LandmarkMapPtr face(double nose_x = 0.5, double nose_y = 0.5) {
    auto map = std::make_shared<LandmarkMap>();
    for (int i = 0; i < 68; ++i) map->set(std::to_string(i), Coords{100.0 + 3 * i, 50.0 + (7 * i) % 89});
    map->set("nose_point", Coords{nose_x, nose_y});
    return map;
}

class HeadPositionTest : public testing::Test {
protected:
    void SetUp() override { folder.write("config.json", kConfig); }

    test::TempDataFolder folder;
};

TEST_F(HeadPositionTest, WithoutLandmarksEveryPrimitiveIsNone) {
    auto used = std::make_shared<const NameSet>(NameSet{"smiling", "nose_up"});
    HeadPosition position(nullptr, used);
    for (const auto& name : HeadPosition::primitive_names()) EXPECT_EQ(position.get_primitive(name), std::nullopt);
    EXPECT_EQ(position.get_landmark("nose_point"), nullptr);
    EXPECT_EQ(position.get_primitives_names(), *used);
    EXPECT_TRUE(position.get_biometrics().as_dict().empty());
}

TEST_F(HeadPositionTest, WithLandmarksAllTwelveAreComputedWhateverIsUsed) {
    auto landmarks = face();
    auto used = std::make_shared<const NameSet>(NameSet{"smiling"});
    HeadPosition position(landmarks, used);
    for (const auto& name : HeadPosition::primitive_names()) EXPECT_TRUE(position.get_primitive(name)) << name;
    EXPECT_EQ(position.get_primitive("nose_point"), true);
    EXPECT_EQ(position.get_primitive("raise_eyebrow"), std::nullopt);
    EXPECT_EQ(position.get_primitives_names(), *used);
    // The frame's own array, not a copy.
    EXPECT_EQ(position.get_landmark("nose_point"), landmarks->get("nose_point"));
    EXPECT_EQ(position.get_biometrics().size(), 6u);
}

TEST(HeadPositionStates, ComparisonsAreInclusive) {
    const Value t = Value::dict({{"smiling", 0.45}, {"open_mouth", 0.5}, {"fish_face", 0.3}, {"raise_eyebrow", 0.25},
                                 {"eyes_close", 0.2}, {"turn_left", 0.6}, {"turn_right", 1.6}});
    auto b = [](double width, double mar, double brow, double ear, double turn) {
        return Value::dict({{"mouth_width_ratio", width}, {"mar", mar}, {"distance_bw_eye_and_eyebrows", brow},
                            {"ear", ear}, {"head_turn_ratio", turn}});
    };
    struct Row {
        const char* what;
        Value biometrics;
        std::array<bool, 7> states;  // smiling, open_mouth, fish_face, raise_eye_brow, eyes_close, turn_left/right
    } rows[] = {
        {"neutral", b(0.4, 0.1, 0.1, 0.3, 1.0), {false, false, false, false, false, false, false}},
        {"every threshold met exactly", b(0.45, 0.5, 0.25, 0.2, 0.6), {true, true, false, true, true, true, false}},
        {"wide mouth opened too far is no smile", b(0.9, 0.51, 0.1, 0.3, 1.0),
         {false, true, false, false, false, false, false}},
        {"pursed exactly at the limit", b(0.3, 0.1, 0.1, 0.3, 1.6), {false, false, true, false, false, false, true}},
        {"just inside every limit", b(0.4499, 0.4999, 0.2499, 0.2001, 0.6001),
         {false, false, false, false, false, false, false}},
    };
    for (const auto& row : rows) EXPECT_EQ(HeadPosition::face_states(row.biometrics, t), row.states) << row.what;

    // The eyebrow threshold is read under "raise_eyebrow", never under the primitive's name.
    Value misspelt = t.deep_copy();
    misspelt.as_dict().erase(Value("raise_eyebrow"));
    misspelt.as_dict().set("raise_eye_brow", 0.25);
    EXPECT_THROW(HeadPosition::face_states(b(0.4, 0.1, 0.1, 0.3, 1.0), misspelt), KeyError);
}

TEST(HeadPositionStates, NoseDirectionsAreStrictlyOutsideTheBox) {
    const HeadPosition::NoseBox box{0.25, 0.5, 0.5};
    struct Row {
        double x, y;
        std::array<bool, 4> states;  // right, left, up, down
    } rows[] = {
        {0.25, 0.5, {false, false, false, false}}, {0.75, 0.75, {false, false, false, false}},
        {0.2, 0.5, {true, false, false, false}},   {0.8, 0.5, {false, true, false, false}},
        {0.5, 0.2, {false, false, true, false}},   {0.2, 0.8, {true, false, false, true}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HeadPosition::nose_directions(row.x, row.y, box), row.states) << row.x << ", " << row.y;
    }
}

TEST_F(HeadPositionTest, MovedNoseBoxCentreAppliesToTheNextPosition) {
    EXPECT_EQ(HeadPosition(face(0.2, 0.5), nullptr).get_primitive("nose_right"), true);
    Config().get_editor().update("events/nose_tracking/nose_box_centre_X", Value(0.3));
    HeadPosition moved(face(0.2, 0.5), nullptr);
    EXPECT_EQ(moved.get_primitive("nose_right"), false);
    EXPECT_EQ(moved.get_primitive("nose_left"), false);
}

TEST(HeadPositionSettings, MisspeltEyebrowThresholdFailsInFramesWithAFace) {
    test::TempDataFolder folder;
    folder.write("config.json", R"({"modules": {"head": {"smiling": 0.45, "open_mouth": 0.5, "fish_face": 0.3,
        "raise_eye_brow": 0.25, "eyes_close": 0.2, "turn_left": 0.6, "turn_right": 1.6}},
        "events": {"nose_tracking": {"nose_box_percentage_size": 0.25, "nose_box_centre_X": 0.5,
                                     "nose_box_centre_Y": 0.5}}})");
    EXPECT_THROW(HeadPosition(face(), nullptr), KeyError);
    EXPECT_NO_THROW(HeadPosition(nullptr, nullptr));
    try {
        HeadPosition::check_settings();
        FAIL() << "accepted";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"JSON path does not exist: ", "modules/head/raise_eyebrow"}));
    }
}

TEST(HeadPositionSettings, MissingHeadSectionFailsEvenWithoutAFace) {
    test::TempDataFolder folder;
    folder.write("config.json", "{}");
    EXPECT_THROW(HeadPosition(nullptr, nullptr), KeyError);
}

TEST_F(HeadPositionTest, CompleteSettingsPassTheCheck) { EXPECT_NO_THROW(HeadPosition::check_settings()); }

}  // namespace
}  // namespace zv
