#include "scripts/core/position.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "tests/core/fakes.h"

namespace zv {
namespace {

using test::FakePosition;

RawData frame_with(std::map<std::string, bool> prims, const std::string& part = "Left") {
    RawData raw;
    for (const auto& [name, state] : prims) raw.add_landmark(part, name, Coords{state ? 1.0 : 0.0});
    return raw;
}

UsedPrimitives used(NameSet names) { return std::make_shared<const NameSet>(std::move(names)); }

TEST(Position, BaseQueriesAreNotImplemented) {
    struct Bare : Position {};
    Bare bare;
    EXPECT_THROW(bare.get_primitive("x"), NotImplementedError);
    EXPECT_THROW(bare.get_landmark("x"), NotImplementedError);
    EXPECT_THROW(bare.get_primitives_names(), NotImplementedError);
    PositionTracker tracker("Left", nullptr);
    EXPECT_THROW(tracker.update(RawData()), NotImplementedError);
    EXPECT_EQ(tracker.get_current_position(), nullptr);
}

TEST(PositionTracker, ReportsChangesFrameByFrame) {
    PositionTracker tracker("Left", position_class<FakePosition>());
    EXPECT_EQ(tracker.get_name(), "Left");
    EXPECT_TRUE(tracker.reset().empty());

    const auto ab = used({"a", "b", "c"});
    // The first update reports every name, also when the body part is absent.
    EXPECT_EQ(tracker.update(RawData(), ab), (NameSet{"a", "b", "c"}));
    // c stays none (not in the frame): none to none is no change.
    EXPECT_EQ(tracker.update(frame_with({{"a", true}, {"b", false}}), ab), (NameSet{"a", "b"}));
    EXPECT_TRUE(tracker.update(frame_with({{"a", true}, {"b", false}}), ab).empty());
    EXPECT_EQ(tracker.update(frame_with({{"a", false}, {"b", false}}), ab), (NameSet{"a"}));
    // The body part leaves: exactly the primitives that had a state.
    EXPECT_EQ(tracker.update(RawData(), ab), (NameSet{"a", "b"}));
    EXPECT_TRUE(tracker.update(frame_with({{"a", true}}, "Right"), ab).empty());
    // Used primitives change: added and dropped names count, whatever their states.
    EXPECT_EQ(tracker.update(RawData(), used({"a", "d"})), (NameSet{"b", "c", "d"}));

    EXPECT_EQ(tracker.reset(), (NameSet{"a", "d"}));
    EXPECT_EQ(tracker.get_current_position(), nullptr);
    EXPECT_TRUE(tracker.reset().empty());
    EXPECT_EQ(tracker.update(frame_with({{"a", true}}), used({"a"})), (NameSet{"a"}));
    ASSERT_NE(tracker.get_current_position(), nullptr);
    EXPECT_EQ(tracker.get_current_position()->get_primitive("a"), PrimitiveState(true));
}

TEST(PositionTracker, FailedBuildKeepsThePreviousPosition) {
    bool fail = false;
    PositionClass flaky = [&fail](const LandmarkMapPtr& map, const UsedPrimitives& u) -> PositionPtr {
        if (fail) throw ValueError({"bad landmarks"});
        return std::make_shared<FakePosition>(map, u);
    };
    PositionTracker tracker("Left", flaky);
    tracker.update(frame_with({{"a", true}}), used({"a"}));
    auto before = tracker.get_current_position();
    fail = true;
    EXPECT_THROW(tracker.update(RawData(), used({"a"})), ValueError);
    EXPECT_EQ(tracker.get_current_position(), before);
}

}  // namespace
}  // namespace zv
