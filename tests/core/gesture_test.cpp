/*
 * Checks how a GestureFactory matches a tracker's current position against required primitive
 * states, and how the resulting Gesture counts and stores positions. The fixture's feed gives the
 * tracker a new current position, and update on the factory or gesture then looks at it, so the
 * order of these calls decides which frame is seen.
 */
#include "scripts/core/gesture.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "tests/core/fakes.h"

namespace zv {
namespace {

using test::FakePosition;

class GestureTest : public ::testing::Test {
protected:
    // A primitive left out of prims gets no landmark, so it is uncalculated rather than false.
    void feed(std::map<std::string, bool> prims) {
        RawData raw;
        for (const auto& [name, state] : prims) raw.add_landmark("Left", name, Coords{state ? 1.0 : 0.0});
        tracker->update(raw, std::make_shared<const NameSet>(NameSet{"a", "b"}));
    }
    GestureFactoryPtr factory(PrimitiveSet prims, GestureClass cls = nullptr) {
        return std::make_shared<GestureFactory>("pinch", std::move(cls), std::move(prims));
    }

    PositionTrackerPtr tracker = std::make_shared<PositionTracker>("Left", position_class<FakePosition>());
};

TEST(Primitive, IsAValue) {
    PrimitiveSet set{{"a", true}, {"a", true}, {"a", false}};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(Primitive("a", true), Primitive("a", true));
    EXPECT_NE(Primitive("a", true), Primitive("a", false));
    EXPECT_EQ(std::hash<Primitive>()({"a", true}), std::hash<Primitive>()({"a", true}));
}

TEST_F(GestureTest, DefinitionTest) {
    auto f = factory({{"a", true}, {"b", false}});
    EXPECT_EQ(f->update(tracker), nullptr);  // no current position
    EXPECT_FALSE(f->_check_position(nullptr));

    struct Case {
        std::map<std::string, bool> frame;
        bool matches;
    } cases[] = {
        {{{"a", true}, {"b", false}}, true},
        {{{"a", true}, {"b", true}}, false},
        {{{"a", true}}, false},  // b uncalculated never matches
        {{{"b", false}}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        feed(c.frame);
        EXPECT_EQ(f->update(tracker) != nullptr, c.matches);
    }
    // Uncalculated fails whichever state is required; an empty definition takes any position.
    feed({});
    EXPECT_EQ(factory({{"a", false}})->update(tracker), nullptr);
    EXPECT_NE(factory({})->update(tracker), nullptr);
}

TEST_F(GestureTest, LifecycleAndStoredPositions) {
    auto f = factory({{"a", true}});
    feed({{"a", true}});
    GesturePtr g = f->update(tracker);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(f->update(tracker), g);  // every match is a new gesture
    EXPECT_EQ(g->get_name(), "pinch");
    EXPECT_EQ(g->get_bodypart_name(), "Left");
    // Matching stores nothing by itself: the position that created g is counted by the first
    // g->update() in the loop below.
    EXPECT_EQ(g->get_frames_held(), 0);
    EXPECT_EQ(g->get_frames_stored(), 0u);
    EXPECT_THROW(g->get_last_position(), IndexError);
    EXPECT_GE(g->get_time_held(), 0.0);

    std::vector<PositionPtr> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(g->update());
        // Taken before the next feed, which replaces the current position, so seen[i] is the
        // position that update i stored.
        seen.push_back(tracker->get_current_position());
        feed({{"a", true}});
    }
    EXPECT_EQ(g->get_frames_held(), 4);
    EXPECT_EQ(g->get_last_position(), seen.back());
    // The argument works like a slice from the end. With 4 stored, 0 and 9 give all, 2 gives the
    // last two, -1 skips the oldest and leaves three, and -4 skips them all.
    EXPECT_EQ(g->get_last_n_positions(0), seen);
    EXPECT_EQ(g->get_last_n_positions(9), seen);
    EXPECT_EQ(g->get_last_n_positions(2), std::vector<PositionPtr>(seen.begin() + 2, seen.end()));
    EXPECT_EQ(g->get_last_n_positions(-1), std::vector<PositionPtr>(seen.begin() + 1, seen.end()));
    EXPECT_TRUE(g->get_last_n_positions(-4).empty());

    // The failing frame is still counted and stored.
    feed({{"a", false}});
    EXPECT_FALSE(g->update());
    EXPECT_EQ(g->get_frames_held(), 5);
    EXPECT_EQ(g->get_last_position(), tracker->get_current_position());

    // After a reset the gesture stores none and ends.
    auto h = f->update(tracker);
    EXPECT_EQ(h, nullptr);
    feed({{"a", true}});
    h = f->update(tracker);
    tracker->reset();
    EXPECT_FALSE(h->update());
    // The missing position was stored as a null entry; an empty store would throw IndexError, as
    // it did for the fresh gesture above.
    EXPECT_EQ(h->get_last_position(), nullptr);
}

TEST_F(GestureTest, BoundedStoreAndOutlivedFactory) {
    GestureClass bounded = [](const std::string& n, PositionChecker c, PositionTrackerPtr t) -> GesturePtr {
        return std::make_shared<Gesture>(n, std::move(c), std::move(t), 2);
    };
    auto f = factory({{"a", true}}, bounded);
    feed({{"a", true}});
    GesturePtr g = f->update(tracker);
    f.reset();  // the gesture keeps its definition
    std::vector<PositionPtr> seen;
    for (int i = 0; i < 3; ++i) {
        // The definition requires only a, so b going true, false, true must not end the gesture.
        feed({{"a", true}, {"b", i % 2 == 0}});
        seen.push_back(tracker->get_current_position());
        EXPECT_TRUE(g->update());
    }
    EXPECT_EQ(g->get_frames_held(), 3);
    EXPECT_EQ(g->get_frames_stored(), 2u);
    // The bound of 2 drops the oldest position but not the count: after three updates seen[1] and
    // seen[2] remain, while frames held is 3.
    EXPECT_EQ(g->get_last_n_positions(0), std::vector<PositionPtr>(seen.begin() + 1, seen.end()));
}

}  // namespace
}  // namespace zv
