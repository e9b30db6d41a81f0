/*
 * Drives the head module as a whole: it is created through its kind, given gestures, then fed
 * photos, and hands back the gestures that a frame activates. The last test shows that the head
 * settings are checked when a gesture is added, before any frame arrives.
 */
#include "scripts/head_module/head_module.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/head_module/head_gesture.h"
#include "scripts/head_module/head_position.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

TEST(HeadModule, KindNamesOneHeadTracker) {
    ModuleKind& kind = HeadModule::kind();
    EXPECT_EQ(kind.name, "HeadModule");
    EXPECT_EQ(kind.tracker_names, NameSet{"head"});
}

TEST(HeadModule, FindsTheFaceAndStartsItsGestures) {
    ModulePtr module = HeadModule::kind().create();
    ASSERT_TRUE(dynamic_cast<HeadModule*>(module.get()));
    // The two gestures tell a found face from an expression: the first needs only the nose point,
    // the second a smile.
    module->add_gesture("nose_seen", {Primitive("nose_point", true)});
    module->add_gesture("smile", {Primitive("smiling", true)});

    // A photo of a hand has no face, so not even "nose_seen" may start.
    RawData no_face;
    EXPECT_TRUE(module->update_and_get_activated_gestures(no_face, test::sample_image("handSrc.jpg")).empty());

    RawData frame;
    const GestureList gestures = module->update_and_get_activated_gestures(frame, test::sample_image("face_swapped.jpg"));
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0]->get_name(), "nose_seen");
    EXPECT_EQ(gestures[0]->get_bodypart_name(), "head");
    EXPECT_TRUE(dynamic_cast<HeadGesture*>(gestures[0].get()));
    const PositionPtr position = module->get_position_trackers().at("head")->get_current_position();
    EXPECT_EQ(position->get_primitives_names(), (NameSet{"nose_point", "smiling"}));
    // The result is an optional, so this demands a computed false; an empty one would not compare
    // equal.
    EXPECT_EQ(position->get_primitive("smiling"), false);
}

TEST(HeadModule, ThresholdOfTheWrongKindFailsWhenTheGestureIsAdded) {
    ModulePtr module = HeadModule::kind().create();
    // The module already exists when this config is written, so the refusal comes from add_gesture
    // and not from creation.
    test::TempDataFolder folder;
    folder.write("config.json", R"({"modules": {"head": {"smile_widening": 0.45, "open_mouth": 0.5, "fish_face": 0.3,
        "raise_eyebrow": "high", "eyes_close": 0.2, "turn_left": 0.6, "turn_right": 1.6, "gestures_max_pos_queue": 20,
        "release": {"smile_widening": 0.43, "open_mouth": 0.45, "fish_face": 0.32, "raise_eyebrow": 0.23,
                    "eyes_close": 0.22, "turn_left": 0.65, "turn_right": 1.5}}},
        "events": {"nose_tracking": {"nose_box_percentage_size": 0.05, "nose_box_centre_X": 0.5,
                                     "nose_box_centre_Y": 0.5}}})");
    try {
        // The gesture uses only "smiling", yet the bad eyebrow threshold stops it: the settings
        // are checked together.
        module->add_gesture("smile", {Primitive("smiling", true)});
        FAIL() << "accepted";
    } catch (const TypeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"modules/head/raise_eyebrow", " must be a number, not ", "'high'"}));
    }
    EXPECT_FALSE(module->is_active());
}

}  // namespace
}  // namespace zv
