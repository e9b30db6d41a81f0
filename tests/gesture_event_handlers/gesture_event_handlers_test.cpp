/*
 * Exercises the registry that turns a handler name and a function name into a callable, using a
 * fake family registered around each test. The first lookup in the family builds its objects into
 * named slots, and later lookups share them. The mode handlers need no such object: their
 * callables pass the wanted mode to the callback given to the registry's constructor, which here
 * records it.
 */
#include "tests/support/error_parts.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

namespace zv {
namespace {

using test::parts_of;

// A family whose object needs a shared slot, and whose construction can be made to fail.
struct Tracker {};
struct Pointer {
    explicit Pointer(std::shared_ptr<Tracker> t) : tracker(std::move(t)) {}
    std::shared_ptr<Tracker> tracker;
    std::vector<std::string> calls;
};

class HandlerRegistryTest : public ::testing::Test {
protected:
    // Registration is static and its lambda captures this fixture, so TearDown has to take the
    // family out again before the fixture is destroyed.
    void SetUp() override {
        GestureEventHandlers::register_family(HandlerFamily{
            "FakePointer", " from FakePointer", [this](GestureEventHandlers& r) {
                // The factory runs only while the slot is empty. The tracker is ensured inside it,
                // so its slot is filled before the pointer's.
                auto pointer = r.ensure<Pointer>("pointer", [&] {
                    auto tracker = r.ensure<Tracker>("tracker", [] { return std::make_shared<Tracker>(); });
                    // Thrown after the tracker is stored and before a pointer exists, which leaves
                    // one slot filled and the other empty.
                    if (fail_construction) throw ValueError({"no monitor"});
                    return std::make_shared<Pointer>(tracker);
                });
                // The callable holds its own share of the pointer and a copy of the name, so it
                // does not depend on this builder's locals.
                auto call = [pointer](std::string name) {
                    return HandlerFunc{[pointer, name](const TriggerArgs&) { pointer->calls.push_back(name); },
                                       Signature{}, "FakePointer." + name};
                };
                return HandlerFunctionTable{{"click", call("click")}, {"release", call("release")}};
            }});
    }
    void TearDown() override { GestureEventHandlers::unregister_family("FakePointer"); }

    bool fail_construction = false;
    std::vector<std::optional<std::string>> requests;
    // The first callback records each requested mode, with nullopt when none is named; the last
    // one refuses the mode "nope" by throwing.
    GestureEventHandlers registry{[this](const std::optional<std::string>& m) { requests.push_back(m); }, nullptr,
                                  [](const std::string& m) {
                                      if (m == "nope") throw KeyError({m});
                                  }};
};

TEST_F(HandlerRegistryTest, NamesAndModeChangeCallables) {
    EXPECT_EQ(GestureEventHandlers::HANDLER_NAMES().size(), 17u);
    EXPECT_TRUE(registry.slot_names().empty());
    // Handler names are case-sensitive, so this does not find "FakePointer".
    EXPECT_EQ(parts_of([&] { registry.get_handler_func("fakepointer", "click"); }),
              (std::vector<std::string>{"Attempt to get an undefined event handler:", "fakepointer"}));

    HandlerFunc to_beta = registry.get_handler_func("ModeChange", "beta");
    EXPECT_TRUE(requests.empty());  // the lookup itself calls nothing
    EXPECT_TRUE(to_beta.accepts.accepts(CallShape{}));
    to_beta.func(TriggerArgs{});
    // A mode that does not exist is refused when bound, not when switched.
    EXPECT_EQ(parts_of([&] { registry.get_handler_func("ModeChange", "nope"); }), std::vector<std::string>{"nope"});

    HandlerFunc next = registry.get_handler_func("IterativeModeChange", "ignored");
    EXPECT_TRUE(next.accepts.accepts(CallShape{}));
    EXPECT_TRUE(next.accepts.accepts(CallShape{{arg::Text}}));
    next.func(TriggerArgs{});
    next.func(TriggerArgs{"gamma"});
    // The call without text requests nullopt and the one with text requests "gamma"; the bound
    // name "ignored" does not appear.
    EXPECT_EQ(requests, (std::vector<std::optional<std::string>>{"beta", std::nullopt, "gamma"}));
}

TEST_F(HandlerRegistryTest, ObjectsAreCreatedOnFirstLookupAndShared) {
    // An unknown function still creates the object (dependencies first), then fails.
    EXPECT_EQ(parts_of([&] { registry.get_handler_func("FakePointer", "scroll"); }),
              std::vector<std::string>{"Attempt to get an undefined event handler function:scroll from FakePointer"});
    // Slots are listed in order of creation, not of name: "pointer" would sort first.
    EXPECT_EQ(registry.slot_names(), (std::vector<std::string>{"tracker", "pointer"}));
    auto pointer = registry.get<Pointer>("pointer");

    registry.get_handler_func("FakePointer", "click").func(TriggerArgs{});
    registry.get_handler_func("FakePointer", "release").func(TriggerArgs{});
    EXPECT_EQ(registry.get<Pointer>("pointer"), pointer);
    // Two separate lookups wrote to one list, so both callables act on the same object.
    EXPECT_EQ(pointer->calls, (std::vector<std::string>{"click", "release"}));
    EXPECT_EQ(pointer->tracker, registry.get<Tracker>("tracker"));
}

TEST_F(HandlerRegistryTest, FailedConstructionIsRetried) {
    fail_construction = true;
    EXPECT_THROW(registry.get_handler_func("FakePointer", "click"), ValueError);
    EXPECT_EQ(registry.slot_names(), std::vector<std::string>{"tracker"});  // the dependency stays
    fail_construction = false;
    EXPECT_NO_THROW(registry.get_handler_func("FakePointer", "click"));
    // The retry fills the missing slot and reuses the tracker, which is still listed once.
    EXPECT_EQ(registry.slot_names(), (std::vector<std::string>{"tracker", "pointer"}));
}

}  // namespace
}  // namespace zv
