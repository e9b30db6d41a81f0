#include "scripts/core/position.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/core/threshold_band.h"
#include "tests/core/fakes.h"
#include "tests/support/stepped_clock.h"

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
    PositionClass flaky = [&fail](const LandmarkMapPtr& map, const UsedPrimitives& u, const Position*) -> PositionPtr {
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

// A webcam's tracker loses a body part for a frame or two: within the dropout time the tracker
// keeps the last position and reports nothing; a longer loss ends everything at the frame that
// passes the bound, and the body part's return then reports like any change.
TEST(PositionTracker, BridgesAShortDropoutOnly) {
    struct Case {
        int missing_frames;
        bool bridged;
    };
    // 0.2 s at 30 frames a second: the sixth unseen frame is 0.2 s after the last seen one.
    const Case cases[] = {{1, true}, {3, true}, {5, true}, {7, false}, {30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing_frames);
        test::SteppedClock clock;
        PositionTracker tracker("Left", position_class<FakePosition>(), 0.2);
        const auto ab = used({"a", "b"});
        tracker.update(frame_with({{"a", true}, {"b", false}}), ab);
        const auto seen = tracker.get_current_position();
        NameSet reported;
        int ended_at = 0;
        for (int i = 1; i <= c.missing_frames; ++i) {
            clock.frame();
            const NameSet changed = tracker.update(RawData(), ab);
            if (!changed.empty() && !ended_at) ended_at = i;
            reported.insert(changed.begin(), changed.end());
        }
        const PositionPtr now = tracker.get_current_position();
        if (c.bridged) {
            EXPECT_TRUE(reported.empty());
            // The position last seen, held: it answers as that one, and says it was not seen.
            EXPECT_NE(now, seen);
            EXPECT_EQ(now->get_sight(), Sight::held);
            EXPECT_EQ(now->get_primitive("a"), PrimitiveState(true));
            EXPECT_EQ(now->get_primitive("b"), PrimitiveState(false));
            EXPECT_EQ(now->get_landmark("a"), seen->get_landmark("a"));
        } else {
            EXPECT_EQ(ended_at, 7);
            EXPECT_EQ(reported, (NameSet{"a", "b"}));
            EXPECT_EQ(now->get_sight(), Sight::lost);
            EXPECT_EQ(now->get_primitive("a"), std::nullopt);
        }
        clock.frame();
        const NameSet back = tracker.update(frame_with({{"a", true}, {"b", true}}), ab);
        EXPECT_EQ(back, c.bridged ? NameSet{"b"} : (NameSet{"a", "b"}));
        EXPECT_EQ(tracker.get_current_position()->get_sight(), Sight::seen);
    }
}

TEST(PositionTracker, DropoutEdges) {
    test::SteppedClock clock;
    const auto a = used({"a"});
    // A tracker with no dropout time builds a position from nothing at once, as before.
    PositionTracker plain("Left", position_class<FakePosition>());
    plain.update(frame_with({{"a", true}}), a);
    clock.frame();
    EXPECT_EQ(plain.update(RawData(), a), NameSet{"a"});

    PositionTracker tracker("Left", position_class<FakePosition>(), 0.2);
    // Never seen: nothing to keep.
    EXPECT_EQ(tracker.update(RawData(), a), NameSet{"a"});
    EXPECT_EQ(tracker.get_current_position()->get_sight(), Sight::lost);
    tracker.update(frame_with({{"a", true}}), a);
    // Each frame the body part is seen starts the bound again: dropouts in a row are each bridged.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i) {
            clock.frame();
            EXPECT_TRUE(tracker.update(RawData(), a).empty());
        }
        clock.frame();
        EXPECT_TRUE(tracker.update(frame_with({{"a", true}}), a).empty());
    }
    // Other primitives asked for meanwhile (a mode switch): the loss is still bridged, a gesture
    // held across the switch goes on, and the new primitives have no state until the body part
    // is seen again; then they are reported.
    clock.frame();
    EXPECT_TRUE(tracker.update(RawData(), used({"a", "b"})).empty());
    EXPECT_TRUE(tracker.get_current_position()->is_held());
    EXPECT_EQ(tracker.get_current_position()->get_primitive("b"), std::nullopt);
    clock.frame();
    EXPECT_EQ(tracker.update(frame_with({{"a", true}, {"b", true}}), used({"a", "b"})), NameSet{"b"});
    // A reset forgets the body part wholly.
    tracker.update(frame_with({{"a", true}}), a);
    tracker.reset();
    clock.frame();
    EXPECT_EQ(tracker.update(RawData(), a), NameSet{"a"});
}

// A body part seen again after a loss is the person lost, back; seen after it was gone longer
// than the away time (or for the first time), it is whoever is there, starting afresh.
TEST(PositionTracker, TellsAReturnFromANewStart) {
    test::SteppedClock clock;
    PositionTracker tracker("Left", position_class<FakePosition>(), 0.2, 1.0);
    const auto a = used({"a"});
    std::string seen;  // per seen frame: 'n' new start, 'r' return, '.' neither
    std::string persons;
    auto run = [&](int unseen) {
        for (int i = 0; i < unseen; ++i) {
            clock.frame();
            tracker.update(RawData(), a);
        }
        clock.frame();
        tracker.update(frame_with({{"a", true}}), a);
        const PositionPtr p = tracker.get_current_position();
        seen += p->is_new_start() ? 'n' : p->is_return() ? 'r' : '.';
        persons += std::to_string(p->get_person());
    };
    EXPECT_TRUE(tracker.is_gone());
    run(0);
    EXPECT_FALSE(tracker.is_gone());
    run(0);
    run(3);   // held: no loss
    run(10);  // lost a third of a second
    run(29);  // lost a second, just
    run(31);  // gone
    EXPECT_EQ(seen, "n..rrn");
    EXPECT_EQ(persons, "111112");
    for (int i = 0; i < 31; ++i) {
        clock.frame();
        tracker.update(RawData(), a);
        EXPECT_EQ(tracker.is_gone(), i >= 30) << i;
    }
    tracker.reset();
    EXPECT_TRUE(tracker.is_gone());
    // A held or lost position is neither.
    clock.frame();
    tracker.update(RawData(), a);
    EXPECT_FALSE(tracker.get_current_position()->is_new_start());
    EXPECT_FALSE(tracker.get_current_position()->is_return());
}

// The previous position reaches the new one while it is built, so a state decided with a band
// keeps what it was between the band's two values.
TEST(PositionTracker, NewPositionSeesThePreviousOne) {
    struct BandPosition : FakePosition {
        BandPosition(const LandmarkMapPtr& raw, const UsedPrimitives& u, const Position* previous)
            : FakePosition(raw, u) {
            const Coords* ratio = raw ? raw->get("ratio") : nullptr;
            if (ratio) pinched = ThresholdBand{0.10, 0.13}.below((*ratio)[0], was_true(previous, "pinched"));
        }
        PrimitiveState get_primitive(const std::string& name) const override {
            if (name == "pinched" && pinched) return *pinched;
            return FakePosition::get_primitive(name);
        }
        std::optional<bool> pinched;
    };
    PositionTracker tracker("Left", position_class<BandPosition>());
    const auto p = used({"pinched"});
    auto ratio = [](double r) {
        RawData raw;
        raw.add_landmark("Left", "ratio", Coords{r});
        return raw;
    };
    std::string states;
    for (double r : {0.12, 0.105, 0.099, 0.11, 0.125, 0.129, 0.131, 0.12, 0.101, 0.095}) {
        tracker.update(ratio(r), p);
        states += tracker.get_current_position()->get_primitive("pinched") == PrimitiveState(true) ? '1' : '0';
    }
    EXPECT_EQ(states, "0011110001");

    // Over a bridged loss the new position is built on the one last seen.
    test::SteppedClock clock;
    PositionTracker bridging("Left", position_class<BandPosition>(), 0.2);
    bridging.update(ratio(0.05), p);
    for (int i = 0; i < 3; ++i) {
        clock.frame();
        bridging.update(RawData(), p);
    }
    clock.frame();
    bridging.update(ratio(0.12), p);
    EXPECT_EQ(bridging.get_current_position()->get_primitive("pinched"), PrimitiveState(true));
}

TEST(ThresholdBand, HoldsItsStateBetweenTheTwoValues) {
    const ThresholdBand low{0.10, 0.13};
    const ThresholdBand high{0.5, 0.4};
    struct Case {
        double value;
        bool was, below, above;
    };
    const Case cases[] = {
        {0.05, false, true, false}, {0.10, false, false, false}, {0.12, false, false, false},
        {0.12, true, true, false},  {0.13, true, false, false},  {0.45, true, false, true},
        {0.45, false, false, false}, {0.40, true, false, false}, {0.51, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " was " << c.was);
        EXPECT_EQ(low.below(c.value, c.was), c.below);
        EXPECT_EQ(high.above(c.value, c.was), c.above);
    }
}

TEST(LevelBands, HoldsItsLevelUntilABoundIsPassedByTheMargin) {
    const LevelBands bands{{0.0, 0.12, 0.18, 0.25}, 0.1};  // bound 0.18 holds from 0.162 to 0.198
    struct Case {
        double value;
        std::optional<long> held;
        long level;
    };
    const Case cases[] = {
        {0.17, std::nullopt, 1}, {0.18, std::nullopt, 2}, {-0.01, std::nullopt, -1}, {0.3, std::nullopt, 3},
        {0.1975, 1, 1}, {0.1985, 1, 2}, {0.1625, 2, 2}, {0.1615, 2, 1},  // either side of 0.18
        {0.5, 2, 3},    {0.1, 2, 0},    {0.27, 3, 3},   {0.224, 3, 2},   // past more than one bound;
        {-0.01, -1, -1}, {0.0, -1, 0},  {-5.0, 0, -1},  {0.2, 9, 2},     // no bound above the last
    };
    for (const auto& c : cases)
        EXPECT_EQ(bands.level(c.value, c.held), c.level) << c.value << " held " << c.held.value_or(-99);
    EXPECT_EQ((LevelBands{{}, 0.1}).level(0.5, 0), -1);
}

}  // namespace
}  // namespace zv
