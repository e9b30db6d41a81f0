/*
 * Pins down the bare GestureEvent: it hands back the three name sets it was built with, lets
 * set_up and force_deactivate pass quietly, and throws NotImplementedError with an empty message
 * from the calls a subclass has to provide.
 */
#include "scripts/core/gesture_event.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"

namespace zv {
namespace {

TEST(GestureEvent, BaseDeclaresAndRefuses) {
    GestureEvent event({"pinch"}, {"click", "release"}, {"hand"});
    EXPECT_EQ(event.get_all_used_gestures(), NameSet{"pinch"});
    EXPECT_EQ(event.get_event_trigger_types(), (NameSet{"click", "release"}));
    EXPECT_EQ(event.get_bodypart_types(), NameSet{"hand"});

    EXPECT_NO_THROW(event.set_up());
    EXPECT_NO_THROW(event.force_deactivate());
    auto expect_abstract = [](auto call) {
        try {
            call();
            // Reached only when the call returned normally; an exception of another type escapes
            // the lambda and fails the test.
            ADD_FAILURE() << "expected NotImplementedError";
        } catch (const NotImplementedError& e) {
            EXPECT_STREQ(e.what(), "");
        }
    };
    expect_abstract([&] { event.set_trigger_functions({}); });
    expect_abstract([&] { event.set_bodypart_names({}); });
    expect_abstract([&] { event.update(); });
    expect_abstract([&] { event.get_state(); });
    expect_abstract([&] { event.notify_gesture_activated(nullptr); });
    expect_abstract([&] { event.notify_gesture_deactivated(nullptr); });
}

}  // namespace
}  // namespace zv
