/*
 * Checks a store of landmarks kept by body part and then by name: what lookups return when nothing
 * is there, how a second add overwrites, and how one store is merged into another. The merge test
 * is one sequence, in which frame carries the result of its earlier steps into the later checks.
 */
#include "scripts/core/raw_data.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

namespace zv {
namespace {

TEST(RawData, EmptyInstanceAnswersNone) {
    RawData raw;
    EXPECT_TRUE(raw.get_bodyparts().empty());
    EXPECT_EQ(raw.get_data("Left"), nullptr);
    EXPECT_EQ(raw.get_landmark("Left", "wrist"), nullptr);
}

TEST(RawData, AddReplacesAndKeepsNoneCoordinates) {
    RawData raw;
    raw.add_landmark("Left", "wrist", Coords{1, 2});
    raw.add_landmark("Left", "wrist", Coords{3, 4, 5});
    raw.add_landmark("speech", "open the door", std::nullopt);

    ASSERT_NE(raw.get_landmark("Left", "wrist"), nullptr);
    EXPECT_EQ(*raw.get_landmark("Left", "wrist"), (Coords{3, 4, 5}));
    // Still one entry: the second add replaced the two coordinates under the same name with three.
    EXPECT_EQ(raw.get_data("Left")->size(), 1u);
    // A landmark without coordinates reads as none but is held by the map.
    EXPECT_EQ(raw.get_landmark("speech", "open the door"), nullptr);
    // Asks the map itself, because get_landmark returns null both for a missing name and for a
    // name held without coordinates.
    EXPECT_TRUE(raw.get_data("speech")->contains("open the door"));
    EXPECT_EQ(raw.get_landmark("Left", "thumb_tip"), nullptr);
    EXPECT_EQ(raw.get_landmark("Right", "wrist"), nullptr);
    EXPECT_EQ(raw.get_bodyparts(), (NameSet{"Left", "speech"}));
}

TEST(RawData, CombineSharesMapsAndRefusesSharedBodyParts) {
    RawData frame, hand, head;
    hand.add_landmark("Left", "wrist", Coords{1, 1});
    hand.add_landmark("Right", "wrist", Coords{2, 2});
    head.add_landmark("head", "0", Coords{0, 0});

    frame.combine(hand);
    EXPECT_EQ(frame.get_bodyparts(), (NameSet{"Left", "Right"}));
    EXPECT_EQ(hand.get_bodyparts(), (NameSet{"Left", "Right"}));
    EXPECT_EQ(frame.get_data("Left"), hand.get_data("Left"));  // the same map object
    frame.add_landmark("Left", "index_tip", Coords{5, 5});
    EXPECT_NE(hand.get_landmark("Left", "index_tip"), nullptr);

    // One shared body part among several refuses the whole merge.
    RawData clash;
    clash.add_landmark("head", "1", Coords{1, 1});
    clash.add_landmark("Right", "wrist", Coords{9, 9});
    try {
        frame.combine(clash);
        FAIL() << "combine accepted a shared body part";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{
                                 "Attempt to combine two RawData instances that contain the same body parts"}));
    }
    // "head" was free and only "Right" clashed, so its absence here shows that nothing was merged
    // before the refusal. The combine with head below depends on that.
    EXPECT_EQ(frame.get_bodyparts(), (NameSet{"Left", "Right"}));

    frame.combine(head);
    frame.combine(RawData());
    EXPECT_EQ(frame.get_bodyparts(), (NameSet{"Left", "Right", "head"}));
    // Merging with itself clashes on each body part it holds; an empty instance has none, so the
    // same call passes below.
    EXPECT_THROW(frame.combine(frame), RuntimeError);
    RawData empty;
    empty.combine(empty);
    EXPECT_TRUE(empty.get_bodyparts().empty());
}

}  // namespace
}  // namespace zv
