/*
 * Drives the base class of the gesture events through a small probe subclass, then looks up and
 * builds real event types from keyword arguments. The probe tests give roles and triggers,
 * announce gestures made by fake body parts, and read back the slots, the state and a count of
 * state checks. Each of them gets a fresh probe, while the two registry tests work on one shared
 * configuration and load it before they use it. Refusals are compared by message parts or
 * exception type, and several tests also show that a refused call left nothing half applied.
 */
#include "scripts/gesture_events/simple_gesture_event.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/click_press_event.h"
#include "scripts/gesture_events/gesture_events.h"
#include "scripts/tools/config.h"
#include "tests/gesture_events/event_stage.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::Recorder;
using test::parts_of;

// Two roles, two gestures on "hand"; counts state checks; the state is "hand/a is held".
class ProbeEvent : public SimpleGestureEvent {
public:
    ProbeEvent() : SimpleGestureEvent({"a", "b"}, {"go", "stop"}, {"hand", "other"}) {
        // A null slot means that the gesture is not active. "other" has no "b", so a role need not
        // have a slot for every gesture name given to the base.
        _gestures = {{"hand", {{"a", nullptr}, {"b", nullptr}}}, {"other", {{"a", nullptr}}}};
        // "go" passes one number and must be bound; "stop" passes nothing and may stay unbound.
        // The binding tests need one of each kind.
        _trigger_specs = {trigger_with("go", {arg::Number}, true), no_arg_trigger("stop", false)};
    }
    std::string type_name() const override { return "ProbeEvent"; }
    void update() override {}
    const GesturePtr& slot(const std::string& role, const std::string& name) const { return _slot(role, name); }
    int checks = 0;

protected:
    // The base calls this from get_state() and when a gesture of a known slot ends. Notifications
    // it drops do not get here, so an unchanged count proves that one was dropped.
    void _check_state() override {
        ++checks;
        _state = _slot("hand", "a") != nullptr;
    }
};

class SimpleGestureEventTest : public ::testing::Test {
protected:
    ProbeEvent event;
    Recorder rec;
    FakeBodyPart left{"Left"}, right{"Right"};
};

TEST_F(SimpleGestureEventTest, FreshEventIgnoresNotificationsUntilRolesAreGiven) {
    EXPECT_FALSE(event.is_bound("go"));
    EXPECT_FALSE(event.is_bound("stop"));
    EXPECT_TRUE(event.get_bodypart_name_to_type().empty());
    EXPECT_FALSE(event.get_state());
    // No role map is set yet, so "Left" leads to no role and the slot stays null.
    event.notify_gesture_activated(left.gesture("a"));
    EXPECT_EQ(event.slot("hand", "a"), nullptr);
    EXPECT_EQ(event.checks, 1);  // only get_state's
}

TEST_F(SimpleGestureEventTest, TriggerBindingIsAllOrNothing) {
    // "go" is valid and comes first, yet it stays unbound: the names are checked before a function
    // is stored.
    EXPECT_EQ(parts_of([&] {
                  event.set_trigger_functions({{"go", rec.func("go")}, {"jump", rec.func("jump")}});
              }),
              (std::vector<std::string>{"Unable to add trigger to event. ", "jump", " not defined in event class."}));
    EXPECT_FALSE(event.is_bound("go"));

    // An empty set is accepted and binds nothing; the two partial calls after it add up.
    event.set_trigger_functions({});
    event.set_trigger_functions({{"go", rec.func("go")}});
    event.set_trigger_functions({{"stop", rec.func("stop")}});
    EXPECT_TRUE(event.is_bound("go"));  // a second call rebinds only what it carries
    EXPECT_TRUE(event.is_bound("stop"));
}

TEST_F(SimpleGestureEventTest, RoleMapMustGiveEveryRole) {
    // Two trackers may share one role, but here no tracker has "other", so the map is refused
    // whole and the empty one stays.
    EXPECT_EQ(parts_of([&] { event.set_bodypart_names({{"Left", "hand"}, {"Right", "hand"}}); }),
              (std::vector<std::string>{"Unable to add bodypart names to event. ", "{'hand', 'other'}",
                                        " expected, but ", "{'hand'}", " given"}));
    EXPECT_TRUE(event.get_bodypart_name_to_type().empty());

    event.set_bodypart_names({{"Left", "hand"}, {"Right", "hand"}, {"head", "other"}});
    EXPECT_EQ(event.get_bodypart_name_to_type().at("Right"), "hand");
}

TEST_F(SimpleGestureEventTest, BuildCheckRefusesUnboundRequiredTriggersAndRolesWithoutSlots) {
    event.set_bodypart_names({{"Left", "hand"}, {"head", "other"}});
    EXPECT_EQ(parts_of([&] { event.check_binding(); }),
              (std::vector<std::string>{"ProbeEvent: the trigger 'go' must be bound: the event calls it on every firing"}));
    rec.bind(event, {"go"});
    EXPECT_NO_THROW(event.check_binding());  // "stop" is optional

    // An extra role gets past set_bodypart_names(), and check_binding() is what refuses it. "go"
    // is still bound from above, since a new role map leaves the triggers alone, so the message
    // concerns the role only.
    event.set_bodypart_names({{"Left", "hand"}, {"head", "other"}, {"Right", "spare"}});
    EXPECT_EQ(parts_of([&] { event.check_binding(); }),
              (std::vector<std::string>{"ProbeEvent: the role 'spare' given to 'Right' is not a role of this event"}));
}

TEST_F(SimpleGestureEventTest, BindHandlersChecksShapesBeforeBinding) {
    // A handler carries its function, the parameter lists it takes and a name. speed takes one
    // number, as "go" passes it; nothing takes no argument, which suits "stop".
    HandlerFunc speed{rec.func("go"), {{{arg::Number}}}, "DesktopMouse.scroll"};
    HandlerFunc nothing{rec.func("stop"), {}, "Keyboard.copy"};
    // "stop" fits and comes first, but "go" would pass a number to a function that takes none. The
    // TypeError comes before either is stored.
    EXPECT_THROW(event.bind_handlers({{"stop", nothing}, {"go", nothing}}), TypeError);
    EXPECT_FALSE(event.is_bound("stop"));
    EXPECT_EQ(parts_of([&] { event.bind_handlers({{"jump", speed}}); })[0], "Unable to add trigger to event. ");
    event.bind_handlers({{"go", speed}, {"stop", nothing}});
    EXPECT_TRUE(event.is_bound("go"));
    EXPECT_TRUE(event.is_bound("stop"));
}

TEST_F(SimpleGestureEventTest, NotificationsFillAndEmptyOnlyTheirOwnSlot) {
    event.set_bodypart_names({{"Left", "hand"}, {"Right", "hand"}, {"head", "other"}});
    FakeBodyPart head("head"), body("body");
    GesturePtr a_left = left.gesture("a"), a_right = right.gesture("a");

    event.notify_gesture_activated(body.gesture("a"));  // tracker not mapped
    event.notify_gesture_activated(left.gesture("zzz"));  // no such slot
    EXPECT_EQ(event.checks, 0);

    event.notify_gesture_activated(a_left);
    // A slot holds one gesture, so a later one with the same role and name takes the place of the
    // earlier.
    event.notify_gesture_activated(a_right);
    EXPECT_EQ(event.slot("hand", "a"), a_right);  // the one announced last
    // The same gesture name under another role has a slot of its own, so "hand" still holds
    // a_right after this.
    event.notify_gesture_activated(head.gesture("a"));
    EXPECT_NE(event.slot("other", "a"), nullptr);

    // Two hands feed one role: the end of the one not in the slot leaves the other in place.
    event.notify_gesture_deactivated(a_left);
    EXPECT_EQ(event.slot("hand", "a"), a_right);
    EXPECT_TRUE(event.get_state());
    event.notify_gesture_deactivated(a_right);
    EXPECT_EQ(event.slot("hand", "a"), nullptr);
    // Taken once the slot is empty, so that each of the next two steps accounts for one check: the
    // repeated end, then get_state().
    const int checks = event.checks;
    event.notify_gesture_deactivated(a_right);  // already empty: still rechecks
    EXPECT_EQ(event.checks, checks + 1);
    EXPECT_FALSE(event.get_state());
    EXPECT_EQ(event.checks, checks + 2);

    // The one announced last ends first: the slot goes back to the other, still active.
    event.notify_gesture_activated(a_left);
    event.notify_gesture_activated(a_right);
    // The event has to remember a_left while a_right fills the slot. Without that the state would
    // turn off although one hand still holds "a".
    event.notify_gesture_deactivated(a_right);
    EXPECT_EQ(event.slot("hand", "a"), a_left);
    EXPECT_TRUE(event.get_state());
    event.notify_gesture_deactivated(a_left);
    EXPECT_EQ(event.slot("hand", "a"), nullptr);
}

TEST(GestureEvents, LooksTypesUpByExactName) {
    test::load_test_config();
    // names and args_of_type are parallel, so a type added here needs its arguments at the same
    // index there. Index 11, GesturesActiveEvent, for example, gets the desired_gesture_states
    // entry.
    const char* names[] = {"ClickPressEvent", "SingleHandExclusiveClickPressEvent", "TouchPressEvent",
                           "KeyboardActiveEvent", "KeyboardClickEvent", "PalmHeightChangeEvent",
                           "IdleStateChangeEvent", "HandActiveEvent", "HandDepthClickEvent", "ScrollEvent",
                           "ZoomEvent", "GesturesActiveEvent", "PenDragEvent", "EyeTrackingEvent",
                           "EyeMode2Event"};
    const Value args_of_type[] = {
        Value::dict({{"gesture_type", "index_pinch"}}), Value::dict({{"gesture_type", "index_pinch"}}),
        Value::dict({{"gesture_type", "index_pinch"}}), Value::dict(), Value::dict(), Value::dict(),
        Value::dict(), Value::dict(), Value::dict(), Value::dict(), Value::dict(),
        Value::dict({{"desired_gesture_states", Value::dict({{"hand", Value::dict({{"fist", true}})}})}}),
        Value::dict({{"gesture_type", "index_pinch"}}), Value::dict(), Value::dict()};
    for (size_t i = 0; i < std::size(names); ++i) {
        const EventType& type = GestureEvents::get_event(names[i]);
        EXPECT_EQ(type.name(), names[i]);
        EXPECT_EQ(type.build(args_of_type[i])->type_name(), names[i]);
    }
    // Lookup is case-sensitive and does not offer the base class. The name asked for comes back as
    // the second part of the error.
    for (const char* name : {"clickpressevent", "SimpleGestureEvent", "MouthTriggerEvent", "GamepadModeEvent", ""}) {
        EXPECT_EQ(parts_of([&] { GestureEvents::get_event(name); }),
                  (std::vector<std::string>{"Attempt to get an undefined event :", name}));
    }
}

TEST(GestureEvents, BuildsFromKeywordArgs) {
    test::load_test_config();
    const EventType& type = GestureEvents::get_event("ClickPressEvent");
    // The additional type joins the event's own "hand" instead of replacing it.
    auto event = type.build(Value::dict({{"gesture_type", "fist"}, {"additional_bodypart_types", Value::list({"x"})}}));
    EXPECT_EQ(event->get_all_used_gestures(), NameSet{"fist"});
    EXPECT_EQ(event->get_bodypart_types(), (NameSet{"hand", "x"}));
    // gesture_type has no default, and a keyword the type does not know is an error and is not
    // ignored.
    EXPECT_THROW(type.build(Value::dict()), TypeError);
    EXPECT_THROW(type.build(Value::dict({{"gesture_type", "fist"}, {"frames", 2}})), TypeError);
    EXPECT_THROW(GestureEvents::get_event("ScrollEvent").build(Value::dict({{"speed", 1}})), TypeError);
    // A setting missing from config.json fails the build with the settings error.
    Config().get_data("events/click_press").as_dict().erase(Value("frames_for_press"));
    // The erase went through another Config() object and is still seen here, because the objects
    // share one store. The setting is read while the event is built, so its absence shows before
    // any frame runs.
    EXPECT_THROW(GestureEvents::get_event("SingleHandExclusiveClickPressEvent")
                     .build(Value::dict({{"gesture_type", "fist"}})),
                 KeyError);
}

}  // namespace
}  // namespace zv
