/*
 * Checks how head landmarks become named primitives. Measures taken from the points are compared
 * with thresholds and with the states held before, while the nose point is compared with a box
 * around a configured centre. The state and nose functions are tested directly with plain values;
 * the tests that build a whole position need a config.json in place first, because the settings
 * come from there. The last tests cover what the settings check accepts and refuses.
 */
#include "scripts/head_module/head_position.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

// Each release value lies on the resting side of its threshold. A smile begins above 0.45 and ends
// at 0.43, while fish_face begins below 0.3 and ends at 0.32, so its release is the larger number.
const char* const kConfig = R"({
    "modules": {"head": {"smile_widening": 0.45, "open_mouth": 0.5, "fish_face": 0.3, "raise_eyebrow": 0.25,
                         "eyes_close": 0.2, "turn_left": 0.6, "turn_right": 1.6, "gestures_max_pos_queue": 3,
                         "release": {"smile_widening": 0.43, "open_mouth": 0.45, "fish_face": 0.32,
                                     "raise_eyebrow": 0.23, "eyes_close": 0.22, "turn_left": 0.65,
                                     "turn_right": 1.5}}},
    "events": {"nose_tracking": {"nose_box_percentage_size": 0.25, "nose_box_centre_X": 0.5,
                                 "nose_box_centre_Y": 0.5}}
})";

// 68 distinct face points (pixels) and the nose point at the given fractions.
LandmarkMapPtr face(double nose_x = 0.5, double nose_y = 0.5) {
    // The 68 points are in pixels but the nose point is in fractions of the picture, so 0.5, 0.5
    // is the middle. No "mouth_fit" entry is set.
    auto map = std::make_shared<LandmarkMap>();
    for (int i = 0; i < 68; ++i) map->set(std::to_string(i), Coords{100.0 + 3 * i, 50.0 + (7 * i) % 89});
    map->set("nose_point", Coords{nose_x, nose_y});
    return map;
}

// GoogleTest builds a new fixture for each test, so every test starts from a freshly written
// kConfig and edits made through the config editor don't carry over to the next one.
class HeadPositionTest : public testing::Test {
protected:
    void SetUp() override { folder.write("config.json", kConfig); }

    test::TempDataFolder folder;
};

TEST_F(HeadPositionTest, WithoutLandmarksEveryPrimitiveIsNone) {
    auto used = std::make_shared<const NameSet>(NameSet{"smiling", "nose_up"});
    HeadPosition position(nullptr, used);
    // Without a face the answer is an empty optional, meaning unknown, which is different from
    // false.
    for (const auto& name : HeadPosition::primitive_names()) EXPECT_EQ(position.get_primitive(name), std::nullopt);
    EXPECT_EQ(position.get_landmark("nose_point"), nullptr);
    EXPECT_EQ(position.get_primitives_names(), *used);
    EXPECT_TRUE(position.get_biometrics().as_dict().empty());
}

TEST_F(HeadPositionTest, WithLandmarksAllTwelveAreComputedWhateverIsUsed) {
    auto landmarks = face();
    auto used = std::make_shared<const NameSet>(NameSet{"smiling"});
    HeadPosition position(landmarks, used);
    // This asks whether the optional holds a value, not whether that value is true: a computed
    // false passes.
    for (const auto& name : HeadPosition::primitive_names()) EXPECT_TRUE(position.get_primitive(name)) << name;
    EXPECT_EQ(position.get_primitive("nose_point"), true);
    // "raise_eyebrow" is the settings key; the primitive is spelt "raise_eye_brow", so the lookup
    // finds nothing.
    EXPECT_EQ(position.get_primitive("raise_eyebrow"), std::nullopt);
    EXPECT_EQ(position.get_primitives_names(), *used);
    // The frame's own array, not a copy.
    EXPECT_EQ(position.get_landmark("nose_point"), landmarks->get("nose_point"));
    // The six measures, how much wider the mouth is than at rest and whether it is held still.
    EXPECT_EQ(position.get_biometrics().size(), 8u);
}

// Each state begins strictly beyond its threshold and, once begun, holds until its measure is
// back at its release value; between the two it keeps what it was.
TEST(HeadPositionStates, StatesBeginBeyondTheThresholdAndEndAtTheRelease) {
    const Value t = Value::dict({{"smile_widening", 0.45}, {"open_mouth", 0.5}, {"fish_face", 0.3}, {"raise_eyebrow", 0.25},
                                 {"eyes_close", 0.2}, {"turn_left", 0.6}, {"turn_right", 1.6},
                                 {"release", Value::dict({{"smile_widening", 0.43}, {"open_mouth", 0.45},
                                                          {"fish_face", 0.32}, {"raise_eyebrow", 0.23},
                                                          {"eyes_close", 0.22}, {"turn_left", 0.65},
                                                          {"turn_right", 1.5}})}});
    // One width fills both mouth measures, so a single number drives the smile (large) and
    // fish_face (small).
    auto b = [](double width, double mar, double brow, double ear, double turn, bool steady = true) {
        return Value::dict({{"mouth_width_ratio", width}, {"mouth_widening", width}, {"mar", mar},
                            {"distance_bw_eye_and_eyebrows", brow}, {"ear", ear}, {"head_turn_ratio", turn},
                            {"mouth_steady", steady ? 1.0 : 0.0}});
    };
    using States = std::array<bool, 7>;  // smiling, open_mouth, fish_face, raise_eye_brow, eyes_close, turn_left/right
    // turn_right is false here too: one ratio drives both turns, low for left and high for right,
    // so they can't hold together.
    const States none{}, all_but_smile{false, true, true, true, true, true, false};
    // "was" holds the states before this frame and "states" those expected after it. With mar at
    // 0.46, between 0.45 and 0.5, an open mouth stays open and a closed one stays closed, so the
    // same measures can give different results.
    struct Row {
        const char* what;
        Value biometrics;
        States was;
        States states;
    } rows[] = {
        {"neutral", b(0.4, 0.1, 0.1, 0.3, 1.0), none, none},
        {"exactly at every threshold: nothing begins", b(0.45, 0.5, 0.25, 0.2, 0.6), none, none},
        {"just beyond", b(0.4501, 0.1, 0.2501, 0.1999, 1.6001), none, {true, false, false, true, true, false, true}},
        {"open, pursed, turned left", b(0.29, 0.51, 0.1, 0.3, 0.59), none, {false, true, true, false, false, true, false}},
        {"between release and threshold: what was held holds", b(0.44, 0.46, 0.24, 0.21, 0.62),
         {true, false, false, true, true, true, false}, {true, false, false, true, true, true, false}},
        {"between release and threshold: what was not held does not begin", b(0.44, 0.46, 0.24, 0.21, 0.62), none,
         none},
        {"back at the release: everything ends", b(0.43, 0.45, 0.23, 0.22, 0.65), {true, true, false, true, true, true, false},
         none},
        {"pursed and turned right, held in the band", b(0.31, 0.1, 0.1, 0.3, 1.55),
         {false, false, true, false, false, false, true}, {false, false, true, false, false, false, true}},
        {"a wide mouth opened too far is no smile", b(0.9, 0.51, 0.1, 0.3, 1.0), none,
         {false, true, false, false, false, false, false}},
        {"a held open mouth in its band still is no smile", b(0.9, 0.47, 0.1, 0.3, 1.0), all_but_smile,
         {false, true, false, false, false, false, false}},
        {"the smile begins as the open mouth ends", b(0.9, 0.45, 0.1, 0.3, 1.0),
         {false, true, false, false, false, false, false}, {true, false, false, false, false, false, false}},
        {"a wide mouth that moves, or is not seen clearly, is no smile", b(0.9, 0.1, 0.1, 0.3, 1.0, false), none,
         none},
        {"a smile ends as the mouth starts to move", b(0.9, 0.1, 0.1, 0.3, 1.0, false),
         {true, false, false, false, false, false, false}, none},
    };
    // The smile depends on the new open_mouth state, not the old one: at mar 0.47 a held open
    // mouth still blocks it, while at 0.45 the mouth closes and the smile begins in the same
    // frame. An unsteady mouth ends a smile at once, with no band.
    for (const auto& row : rows) EXPECT_EQ(HeadPosition::face_states(row.biometrics, t, row.was), row.states) << row.what;

    // The eyebrow threshold is read under "raise_eyebrow", never under the primitive's name.
    Value misspelt = t.deep_copy();
    // Only the threshold is renamed; the release entry keeps its key, so the KeyError comes from
    // the threshold lookup.
    misspelt.as_dict().erase(Value("raise_eyebrow"));
    misspelt.as_dict().set("raise_eye_brow", 0.25);
    EXPECT_THROW(HeadPosition::face_states(b(0.4, 0.1, 0.1, 0.3, 1.0), misspelt), KeyError);
}

TEST(HeadPositionStates, NoseDirectionsAreStrictlyOutsideTheBox) {
    // The first number is the distance from the centre to each edge, not the full width: the box
    // runs from 0.25 to 0.75 both ways. These values are exact in binary, so the rows on the edge
    // test the strict comparison reliably. Low x means right and low y means up, and the two axes
    // are judged independently, so a corner gives two directions.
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
    // The box moves from 0.25..0.75 to 0.05..0.55, so a nose at 0.2 is now inside it. The position
    // has to be built anew to see the change.
    Config().get_editor().update("events/nose_tracking/nose_box_centre_X", Value(0.3));
    HeadPosition moved(face(0.2, 0.5), nullptr);
    EXPECT_EQ(moved.get_primitive("nose_right"), false);
    EXPECT_EQ(moved.get_primitive("nose_left"), false);
}

// The head settings are read, and checked, once for the positions built with them.
TEST(HeadPositionSettings, EyebrowThresholdOfTheWrongKindIsRefusedWhenTheSettingsAreRead) {
    test::TempDataFolder folder;
    // The eyebrow threshold is text that looks like a number; it must be refused, not converted.
    folder.write("config.json", R"({"modules": {"head": {"smile_widening": 0.45, "open_mouth": 0.5, "fish_face": 0.3,
        "raise_eyebrow": "0.25", "eyes_close": 0.2, "turn_left": 0.6, "turn_right": 1.6,
        "release": {"smile_widening": 0.43, "open_mouth": 0.45, "fish_face": 0.32, "raise_eyebrow": 0.23,
                    "eyes_close": 0.22, "turn_left": 0.65, "turn_right": 1.5}}},
        "events": {"nose_tracking": {"nose_box_percentage_size": 0.25, "nose_box_centre_X": 0.5,
                                     "nose_box_centre_Y": 0.5}}})");
    EXPECT_THROW(HeadPosition(face(), nullptr), TypeError);
    // Even a position without landmarks is refused, so bad settings show up before a face is seen.
    EXPECT_THROW(HeadPosition(nullptr, nullptr), TypeError);
    // EXPECT_THROW checks only the type, so the exception is caught by hand to compare the pieces
    // of its message.
    try {
        HeadPosition::check_settings();
        FAIL() << "accepted";
    } catch (const TypeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"modules/head/raise_eyebrow", " must be a number, not ", "'0.25'"}));
    }
}

// The counterpart to the refusals: the fixture's settings pass unchanged, so a later failure comes
// from the value that was edited.
TEST_F(HeadPositionTest, CompleteSettingsPassTheCheck) { EXPECT_NO_THROW(HeadPosition::check_settings()); }

// A release value beyond its threshold would end the state in the frame it began; equal is no band.
TEST_F(HeadPositionTest, AReleaseBeyondItsThresholdIsRefused) {
    ConfigEditor& editor = Config().get_editor();
    // Both releases now equal their thresholds, one for a state that begins above and one for a
    // state that begins below.
    editor.update("modules/head/release/open_mouth", Value(0.5));
    editor.update("modules/head/release/turn_left", Value(0.6));
    EXPECT_NO_THROW(HeadPosition::check_settings());
    // open_mouth begins above 0.5, so with a release of 0.55 a measure of 0.52 would be past the
    // threshold and already back at the release.
    editor.update("modules/head/release/open_mouth", Value(0.55));
    try {
        HeadPosition::check_settings();
        FAIL() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"modules/head/release/open_mouth", " must be at most ",
                                                       "modules/head/open_mouth", " (", "0.5", "), not ", "0.55"}));
    }
    // Edits add up within a test, so each bad value is put back before the next is tried;
    // otherwise the earlier one could cause the exception.
    editor.update("modules/head/release/open_mouth", Value(0.45));
    // fish_face begins below 0.3, so here the release is refused for being too small.
    editor.update("modules/head/release/fish_face", Value(0.29));
    EXPECT_THROW(HeadPosition::check_settings(), ValueError);
    editor.update("modules/head/release/fish_face", Value(0.32));
    // Removes the key from the config's own data; the error must name the full path of the missing
    // entry.
    editor.get_data("modules/head/release").as_dict().erase(Value("eyes_close"));
    try {
        HeadPosition::check_settings();
        FAIL() << "accepted";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(),
                  (std::vector<std::string>{"JSON path does not exist: ", "modules/head/release/eyes_close"}));
    }
}

}  // namespace
}  // namespace zv
