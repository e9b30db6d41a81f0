/*
 * Tests the hand pipeline from 21 detected points to activated gestures. The detector tests feed
 * synthetic points to write_hand and read the named landmarks back from RawData, while the
 * HandSides test runs short frame sequences through one object that remembers earlier frames. The
 * module tests cover registration, the checks made when a gesture is added, and whole runs on
 * sample images. In those runs a gesture is added first, then one update call fills RawData and
 * returns the activated gestures.
 */
#include "scripts/hand_module/hand_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "scripts/core/errors.h"
#include "scripts/hand_module/hand_landmark_detector.h"
#include "scripts/hand_module/hand_position.h"
#include "scripts/head_module/head_module.h"
#include "scripts/package.h"
#include "tests/support/data_folder.h"
#include "tests/support/landmark_names.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

using test::names_of;

// The order matters, because the tests compare this list element by element with the names stored
// for a hand.
const std::vector<std::string> kHandLandmarks{
    "thumb_tip",    "index_tip",    "middle_tip",    "ring_tip",    "pinky_tip",    "thumb_base",
    "index_base",   "middle_base",  "ring_base",     "pinky_base",  "wrist",        "thumb_upperj",
    "index_upperj", "middle_upperj", "ring_upperj",  "pinky_upperj", "palm_center", "palm_normal"};

// A hand whose point i sits at (i, 2i, 3i) / 4 unless changed (exact binary fractions).
std::array<HandLandmark, 21> hand(const std::map<int, HandLandmark>& changes = {}) {
    std::array<HandLandmark, 21> points;
    for (int i = 0; i < 21; ++i) points[i] = {i / 4.0, 2 * i / 4.0, 3 * i / 4.0};
    // Changes go in after the defaults, so a test lists only the points it cares about and the
    // rest stay on the line.
    for (const auto& [i, p] : changes) points[i] = p;
    return points;
}

TEST(HandLandmarkDetector, WritesEighteenLandmarksWithThePalmCentreAndNormal) {
    RawData raw_data;
    // Wrist (0) and middle base (9) as in the worked example; index base (5), pinky base (17).
    const auto points = hand({{0, {0.2, 0.8, 0.0}}, {9, {0.4, 0.4, -0.02}}, {5, {0.35, 0.5, 0.01}},
                              {17, {0.2, 0.55, -0.03}}});
    HandLandmarkDetector::write_hand(raw_data, "Left", points);
    HandLandmarkDetector::write_hand(raw_data, "Right", points);
    EXPECT_EQ(raw_data.get_bodyparts(), (NameSet{"Left", "Right"}));
    EXPECT_EQ(names_of(*raw_data.get_data("Left")), kHandLandmarks);
    // The expected values identify the source point: (3/4, 6/4, 9/4) is point 3. Exact comparison
    // works because quarters have no rounding error.
    EXPECT_EQ(*raw_data.get_landmark("Left", "thumb_upperj"), (Coords{0.75, 1.5, 2.25}));

    // The centre is the midpoint of wrist and middle base: x = (0.2 + 0.4) / 2 = 0.3, y = (0.8 +
    // 0.4) / 2 = 0.6, z = (0.0 - 0.02) / 2 = -0.01.
    const Coords& c = *raw_data.get_landmark("Left", "palm_center");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_DOUBLE_EQ(c[0], 0.3);
    EXPECT_DOUBLE_EQ(c[1], 0.6);
    EXPECT_DOUBLE_EQ(c[2], -0.01);
    // Left: (index - c) x (pinky - c); right: the reversed product, so the two normals are
    // mirror images about the palm centre.
    const double a[3] = {0.05, -0.1, 0.02}, b[3] = {-0.1, -0.05, -0.02};
    // With these vectors the product is (0.003, -0.001, -0.0125). The stored palm_normal is a
    // point, not a direction: the centre plus this product for the left hand, about (0.303, 0.599,
    // -0.0225), and the centre minus it for the right.
    const Coords left_n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const Coords& left = *raw_data.get_landmark("Left", "palm_normal");
    const Coords& right = *raw_data.get_landmark("Right", "palm_normal");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(left[k], c[k] + left_n[k], 1e-15);
        EXPECT_NEAR(right[k], c[k] - left_n[k], 1e-15);
    }
}

TEST(HandLandmarkDetector, CollinearPalmGivesTheCentreAsNormal) {
    RawData raw_data;
    // Index base, pinky base and centre lie on one line through the origin, so the cross product
    // is zero and nothing is added to the centre. No normalising may take place here, since
    // dividing by a zero length would give NaN.
    HandLandmarkDetector::write_hand(raw_data, "Right", hand());  // every point on one line
    EXPECT_EQ(*raw_data.get_landmark("Right", "palm_normal"), *raw_data.get_landmark("Right", "palm_center"));
}

TEST(HandLandmarkDetector, LaterHandWithTheSameLabelReplacesTheEarlierOne) {
    RawData raw_data;
    HandLandmarkDetector::write_hand(raw_data, "Left", hand({{0, {0.9, 0.9, 0.9}}}));
    // Only the wrist and point 20 differ from the defaults, so the middle base keeps x = 9/4 =
    // 2.25 in the centre check below. A centre left over from the first hand would have x = 1.575
    // instead of 1.175.
    HandLandmarkDetector::write_hand(raw_data, "Left", hand({{0, {0.1, 0.1, 0.1}}, {20, {1.02, -0.01, 0.0}}}));
    EXPECT_EQ(raw_data.get_bodyparts(), NameSet{"Left"});
    EXPECT_EQ(raw_data.get_data("Left")->size(), 18u);
    EXPECT_EQ(*raw_data.get_landmark("Left", "wrist"), (Coords{0.1, 0.1, 0.1}));
    // Points outside the image stay as given.
    EXPECT_EQ(*raw_data.get_landmark("Left", "pinky_tip"), (Coords{1.02, -0.01, 0.0}));
    const Coords& c = *raw_data.get_landmark("Left", "palm_center");
    EXPECT_DOUBLE_EQ(c[0], (0.1 + 2.25) / 2);
}

// A hand keeps its side: one the tracker labels with the other side, where that side's hand was a
// frame before and with no hand of that side found now, is that side's hand; two hands that
// cross, and a hand that comes into view, keep their labels.
TEST(HandSides, AHandTheTrackerLabelsWithTheOtherSideForAFrameKeepsItsSide) {
    // All points share the wrist position except point 9, which gives the palm a length. Distances
    // between frames can then be read against 0.1: a move from 0.6 to 0.62 is a fifth of a palm,
    // one from 0.6 to 0.3 is three palms.
    auto hand_at = [](const std::string& label, double x) {
        HandResult hand{label, 0.9, label == "Left" ? 0 : 1, {}};
        for (auto& p : hand.landmarks) p = {x, 0.6, 0};
        hand.landmarks[9] = {x, 0.5, 0};  // a palm 0.1 long
        return hand;
    };
    struct Frame {
        std::vector<std::pair<std::string, double>> hands;  // label the tracker gives, wrist x
        std::vector<std::string> kept;                      // the labels kept, in order
    };
    // In the second case both hands arrive as Left; the one at 0.61 is next to the earlier Right
    // at 0.6 and no Right was found, so it becomes Right. In the crossing case the Right at 0.46
    // is close to the earlier Left at 0.45, but both labels are present, so neither changes.
    const std::vector<std::pair<std::string, std::vector<Frame>>> cases = {
        {"one frame flipped", {{{{"Right", 0.6}}, {"Right"}}, {{{"Left", 0.62}}, {"Right"}}, {{{"Right", 0.63}}, {"Right"}}}},
        {"flipped with the other hand in view",
         {{{{"Right", 0.6}, {"Left", 0.3}}, {"Right", "Left"}}, {{{"Left", 0.61}, {"Left", 0.3}}, {"Right", "Left"}}}},
        {"hands that cross",
         {{{{"Right", 0.5}, {"Left", 0.45}}, {"Right", "Left"}}, {{{"Right", 0.46}, {"Left", 0.49}}, {"Right", "Left"}}}},
        {"a hand coming into view", {{{{"Right", 0.6}}, {"Right"}}, {{{"Right", 0.6}, {"Left", 0.2}}, {"Right", "Left"}}}},
        {"far from where the other was", {{{{"Right", 0.6}}, {"Right"}}, {{{"Left", 0.3}}, {"Left"}}}},
    };
    for (const auto& [what, frames] : cases) {
        // The object carries the previous frame's hands, so it lives for one whole case and is
        // made anew for the next; otherwise positions from one case would affect another.
        HandSides sides;
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<HandResult> hands;
            for (const auto& [label, x] : frames[f].hands) hands.push_back(hand_at(label, x));
            // keep() corrects the labels in place and leaves the order of the hands alone, which
            // is why the result can be compared as a list.
            sides.keep(hands);
            std::vector<std::string> kept;
            for (const auto& h : hands) kept.push_back(h.label);
            EXPECT_EQ(kept, frames[f].kept) << what << ", frame " << f;
        }
    }
}

TEST(HandModule, KindNamesBothHands) {
    EXPECT_EQ(HandModule::kind().name, "HandModule");
    EXPECT_EQ(HandModule::kind().tracker_names, (NameSet{"Left", "Right"}));
}

TEST(HandModule, LoadingTheSystemRegistersTheHandAndHeadKinds) {
    test::TempDataFolder data;
    data.copy_shipped("config.json");
    std::filesystem::create_directories(data.path() / "ml_models" / "speech" / "english");
    // Clearing before the load makes the lookups below depend on this load alone, and clearing
    // again at the end keeps its registrations from reaching other tests.
    _reset_loaded_packages();
    load_package();
    // Addresses are compared, so the registry has to return the very object that kind() refers to,
    // not an equal copy.
    EXPECT_EQ(find_module_kind("hand"), &HandModule::kind());
    EXPECT_EQ(find_module_kind("head"), &HeadModule::kind());
    _reset_loaded_packages();
}

TEST(HandModule, UnknownPrimitiveFailsWhenTheGestureIsAdded) {
    ModulePtr fresh = HandModule::kind().create();
    try {
        // FAIL() returns from the test, so the catch block is reached only when add_gesture
        // throws. The second primitive is a valid one, and the error must name just the first.
        fresh->add_gesture("pinch", {Primitive("index_pinch", true), Primitive("palm_facing_camera", true)});
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{
                                 "Attempth to calculate an invalid primitive for the Hand mosule: index_pinch"});
    }
    EXPECT_FALSE(fresh->is_active());
}

TEST(HandModule, PositionSettingsAreCheckedWhenTheGestureIsAdded) {
    // One module serves all the cases and is created before any of the folders, so the settings
    // have to be read at each add_gesture call rather than at creation.
    ModulePtr fresh = HandModule::kind().create();
    const std::string key = "modules/hand/position_pinch_sensitivity";
    const std::string release = "modules/hand/position_pinch_release_sensitivity";
    struct Case {
        const char* pinch;  // the settings' JSON texts
        const char* release;
        // The message is compared in pieces: the full setting key, the complaint, then the
        // offending value as text. A number in quotes is refused rather than converted, and a
        // release value of 0.09 fails because it is under the pinch value of 0.1.
        std::vector<std::string> parts;
    } cases[] = {
        {"null", "0.13", {key, " must be a number, not ", "None"}},
        {"\"0.5\"", "0.13", {key, " must be a number, not ", "'0.5'"}},
        {"0.1", "[0.13]", {release, " must be a number, not ", "[0.13]"}},
        {"0.1", "0.09", {release, " must not be below \"position_pinch_sensitivity\" (0.1), not 0.09"}},
    };
    for (const auto& c : cases) {
        test::TempDataFolder folder;
        // The values are spliced in as raw JSON, which lets a case supply null, a string or a list
        // where a number belongs.
        folder.write("config.json", R"({"modules": {"hand": {"position_pinch_sensitivity": )" + std::string(c.pinch) +
                                        R"(, "position_pinch_release_sensitivity": )" + c.release +
                                        R"(, "position_scissor_sensitivity": 1, "position_threshold_distance": 0.1}}})");
        try {
            fresh->add_gesture("pinch", {Primitive("index_pinched", true)});
            FAIL() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.parts(), c.parts);
        }
        // A rejected gesture must leave the module inactive, so the next case starts from the same
        // state.
        EXPECT_FALSE(fresh->is_active());
    }
}

TEST(HandModule, OpenHandPhotoGivesTheRightHandAndItsPrimitives) {
    ModulePtr m = HandModule::kind().create();
    m->add_gesture("open_palm", {Primitive("palm_facing_camera", true), Primitive("index_stretched", true),
                                 Primitive("middle_stretched", true)});
    const cv::Mat image = test::sample_image("handSrc.jpg");
    // clone() copies the pixels; plain assignment would share them, and the comparison after the
    // update could never show a change.
    const cv::Mat copy = image.clone();
    RawData raw_data;
    const GestureList gestures = m->update_and_get_activated_gestures(raw_data, image);
    EXPECT_EQ(cv::norm(image, copy, cv::NORM_INF), 0.0);

    // These are ASSERTs because the following lines dereference the Right hand's data and index
    // gestures[0].
    ASSERT_EQ(raw_data.get_bodyparts(), NameSet{"Right"});
    EXPECT_EQ(names_of(*raw_data.get_data("Right")), kHandLandmarks);
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0]->get_name(), "open_palm");
    EXPECT_EQ(gestures[0]->get_bodypart_name(), "Right");

    const HandPosition position(raw_data.get_data("Right"), nullptr);
    std::map<std::string, bool> states;
    // Each name listed by primitive_names() must yield a value here, as the result is dereferenced
    // unchecked.
    for (const auto& name : HandPosition::primitive_names()) states[name] = *position.get_primitive(name);
    for (const auto& [name, state] : states) std::cout << name << "=" << state << " ";
    std::cout << "\n";
    // Indexing the map with an absent name inserts false, so the names used in these checks must
    // match primitive_names() exactly.
    for (const char* finger : {"thumb", "index", "middle", "ring", "pinky"}) {
        EXPECT_TRUE(states[std::string(finger) + "_stretched"]) << finger;
        EXPECT_FALSE(states[std::string(finger) + "_folded"]) << finger;
    }
    for (const char* name : {"index_pulldown", "middle_pulldown", "ring_pulldown", "index_pinched", "middle_pinched"}) {
        EXPECT_FALSE(states[name]) << name;
    }
    EXPECT_TRUE(states["palm_facing_camera"]);
    // The thumb counts as pinched and stretched at once in this photo, so the two states do not
    // exclude each other.
    EXPECT_TRUE(states["thumb_pinched"]);
}

TEST(HandModule, NoHandAddsNothing) {
    ModulePtr m = HandModule::kind().create();
    m->add_gesture("open_palm", {Primitive("palm_facing_camera", true)});
    RawData raw_data;
    // With no hand found, RawData gets no entry at all, rather than a Left or Right entry without
    // landmarks.
    EXPECT_TRUE(m->update_and_get_activated_gestures(raw_data, test::sample_image("fruits.jpg")).empty());
    EXPECT_TRUE(raw_data.get_bodyparts().empty());
}

}  // namespace
}  // namespace zv
