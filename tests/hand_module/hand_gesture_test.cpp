/*
 * Checks that a gesture takes its limit on stored frames from the configuration when it is
 * constructed, so a changed setting reaches only gestures built afterwards.
 */
#include "scripts/hand_module/hand_gesture.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

TEST(HandGesture, QueueBoundIsReadAtEveryConstruction) {
    test::TempDataFolder folder;
    folder.write("config.json", R"({"modules": {"hand": {"gestures_max_pos_queue": 2}}})");
    auto tracker = std::make_shared<PositionTracker>("Left", PositionClass());
    auto always = [](const Position*) { return true; };
    HandGesture first("pinch", always, tracker);
    Config().get_editor().update("modules/hand/gestures_max_pos_queue", Value(4));
    HandGesture second("pinch", always, tracker);
    // Six updates exceed both limits, so the stored counts must stop at 2 and 4 although both
    // gestures share one tracker.
    for (int i = 0; i < 6; ++i) {
        first.update();
        second.update();
    }
    EXPECT_EQ(first.get_frames_stored(), 2u);
    EXPECT_EQ(second.get_frames_stored(), 4u);
    EXPECT_EQ(second.get_bodypart_name(), "Left");

    // A negative limit makes the constructor itself throw.
    Config().get_editor().update("modules/hand/gestures_max_pos_queue", Value(-1));
    EXPECT_THROW(HandGesture("pinch", always, tracker), ValueError);
}

}  // namespace
}  // namespace zv
