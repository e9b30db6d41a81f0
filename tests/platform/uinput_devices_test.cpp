/*
 * Checks the two halves of virtual pointer input: the libevdev descriptions of a touch screen and
 * a pen, and the translators that turn pointer frames into lists of kernel input events. A
 * translator remembers between calls which contacts or which tool are down, so the calls within a
 * translation test build on each other and their order matters. Lists that are compared whole end
 * in SYN_REPORT, which closes the frame for the reader.
 */
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include "scripts/platform/uinput_devices.h"

using namespace zv::platform;
using namespace zv::platform::pointer;

namespace {
PointerTouchInfo contact(uint32_t id, int32_t flags, int x, int y) {
    PointerTouchInfo c;
    c.pointerInfo.pointerType = PT_TOUCH;
    c.pointerInfo.pointerId = id;
    c.pointerInfo.pointerFlags = flags;
    c.pointerInfo.ptPixelLocation = {x, y};
    return c;
}
// penMask announces pressure alone, and the pointer id keeps its default, since a pen frame holds
// a single pointer.
PointerPenInfo pen(int32_t flags, int x, int y, uint32_t pressure, uint32_t pen_flags = 0) {
    PointerPenInfo p;
    p.pointerInfo.pointerType = PT_PEN;
    p.pointerInfo.pointerFlags = flags;
    p.pointerInfo.ptPixelLocation = {x, y};
    p.pressure = pressure;
    p.penFlags = pen_flags;
    p.penMask = PEN_MASK_PRESSURE;
    return p;
}
using E = std::vector<InputEvent>;
}  // namespace

TEST(UinputDescriptions, TouchScreenWithOneSlotPerContact) {
    auto dev = make_touch_description({1920, 1080}, 2);
    EXPECT_STREQ(libevdev_get_name(dev.get()), "Zelvora touch");
    EXPECT_TRUE(libevdev_has_property(dev.get(), INPUT_PROP_DIRECT));
    EXPECT_TRUE(libevdev_has_event_code(dev.get(), EV_KEY, BTN_TOUCH));
    // Axis maxima are inclusive, so they are one less than the count: two contacts use slots 0 and
    // 1, and 1920 pixels run from 0 to 1919.
    EXPECT_EQ(libevdev_get_abs_maximum(dev.get(), ABS_MT_SLOT), 1);
    EXPECT_EQ(libevdev_get_abs_maximum(dev.get(), ABS_MT_POSITION_X), 1919);
    EXPECT_EQ(libevdev_get_abs_maximum(dev.get(), ABS_MT_POSITION_Y), 1079);
    EXPECT_TRUE(libevdev_has_event_code(dev.get(), EV_ABS, ABS_MT_TRACKING_ID));
}

TEST(UinputDescriptions, PenTabletWithPressureAndEraser) {
    auto dev = make_pen_description({3840, 1080});
    EXPECT_STREQ(libevdev_get_name(dev.get()), "Zelvora pen");
    EXPECT_TRUE(libevdev_has_property(dev.get(), INPUT_PROP_DIRECT));
    for (unsigned code : {BTN_TOUCH, BTN_TOOL_PEN, BTN_TOOL_RUBBER})
        EXPECT_TRUE(libevdev_has_event_code(dev.get(), EV_KEY, code)) << code;
    // Pressure is different from the positions: its axis ends at 1024 itself, while a width of
    // 3840 ends at 3839.
    EXPECT_EQ(libevdev_get_abs_maximum(dev.get(), ABS_PRESSURE), 1024);
    EXPECT_EQ(libevdev_get_abs_maximum(dev.get(), ABS_X), 3839);
}

TEST(UinputTranslation, TouchFramesBecomeSlotsWithTrackingIds) {
    // One translator serves the whole test. Tracking ids count up from 1 and are not reused after
    // a lift, which is why the contact started at the end gets 3.
    TouchTranslator t;
    // Contact 0 down, then both (the second one new), then both up.
    EXPECT_EQ(t.translate({contact(0, DOWN_FLAGS, 10, 20)}),
              (E{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 1},
                 {EV_ABS, ABS_MT_POSITION_X, 10}, {EV_ABS, ABS_MT_POSITION_Y, 20},
                 {EV_ABS, ABS_X, 10}, {EV_ABS, ABS_Y, 20}, {EV_KEY, BTN_TOUCH, 1},
                 {EV_KEY, BTN_TOOL_FINGER, 1}, {EV_KEY, BTN_TOOL_DOUBLETAP, 0},
                 {EV_SYN, SYN_REPORT, 0}}));
    // Contact 0 keeps its slot and id, so only its position is sent; contact 1 takes slot 1 and
    // the next id, 2. ABS_X and ABS_Y follow contact 0, for readers that know a single pointer.
    // With two contacts down the tool changes from FINGER to DOUBLETAP.
    EXPECT_EQ(t.translate({contact(0, UPDATE_FLAGS, 11, 21), contact(1, DOWN_FLAGS, 50, 60)}),
              (E{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_POSITION_X, 11},
                 {EV_ABS, ABS_MT_POSITION_Y, 21}, {EV_ABS, ABS_MT_SLOT, 1},
                 {EV_ABS, ABS_MT_TRACKING_ID, 2}, {EV_ABS, ABS_MT_POSITION_X, 50},
                 {EV_ABS, ABS_MT_POSITION_Y, 60}, {EV_ABS, ABS_X, 11}, {EV_ABS, ABS_Y, 21},
                 {EV_KEY, BTN_TOUCH, 1}, {EV_KEY, BTN_TOOL_FINGER, 0},
                 {EV_KEY, BTN_TOOL_DOUBLETAP, 1}, {EV_SYN, SYN_REPORT, 0}}));
    // A tracking id of -1 ends the contact in the selected slot. Lifted contacts send no position,
    // and with none left the touch key and both tool keys go to 0.
    EXPECT_EQ(t.translate({contact(0, UP_FLAGS, 11, 21), contact(1, UP_FLAGS, 50, 60)}),
              (E{{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1},
                 {EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, -1},
                 {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_TOOL_FINGER, 0},
                 {EV_KEY, BTN_TOOL_DOUBLETAP, 0}, {EV_SYN, SYN_REPORT, 0}}));
    // An up for a contact that is not down sends no tracking change; an update for a contact
    // that is not down starts it.
    const auto events = t.translate({contact(1, UP_FLAGS, 0, 0), contact(0, UPDATE_FLAGS, 5, 5)});
    // Counting the events leaves slot numbers and order open; what matters is one new id and no
    // lift.
    EXPECT_EQ(std::count(events.begin(), events.end(), InputEvent{EV_ABS, ABS_MT_TRACKING_ID, 3}), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), InputEvent{EV_ABS, ABS_MT_TRACKING_ID, -1}), 0);
}

TEST(UinputTranslation, PenToolPressureAndContact) {
    PenTranslator t;
    // The tool key comes before the position and the touch. It is absent from the update that
    // follows, because the tool has not changed.
    EXPECT_EQ(t.translate(pen(DOWN_FLAGS, 100, 200, 500)),
              (E{{EV_KEY, BTN_TOOL_PEN, 1}, {EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 200},
                 {EV_ABS, ABS_PRESSURE, 500}, {EV_KEY, BTN_TOUCH, 1}, {EV_SYN, SYN_REPORT, 0}}));
    // Pressure beyond the axis is held at its end.
    EXPECT_EQ(t.translate(pen(UPDATE_FLAGS, 101, 201, 32000)),
              (E{{EV_ABS, ABS_X, 101}, {EV_ABS, ABS_Y, 201}, {EV_ABS, ABS_PRESSURE, 1024},
                 {EV_KEY, BTN_TOUCH, 1}, {EV_SYN, SYN_REPORT, 0}}));
    // The pressure of 800 given with the lift is replaced by 0, no position is sent, and the touch
    // ends before the tool leaves.
    EXPECT_EQ(t.translate(pen(UP_FLAGS, 101, 201, 800)),
              (E{{EV_ABS, ABS_PRESSURE, 0}, {EV_KEY, BTN_TOUCH, 0}, {EV_KEY, BTN_TOOL_PEN, 0},
                 {EV_SYN, SYN_REPORT, 0}}));
    // The eraser flag picks the rubber tool.
    const auto erase = t.translate(pen(DOWN_FLAGS, 1, 2, 3, PEN_FLAG_ERASER));
    // The pen was lifted above, so the rubber comes in as a new tool at the front of the list,
    // with no release of BTN_TOOL_PEN ahead of it.
    EXPECT_EQ(erase.front(), (InputEvent{EV_KEY, BTN_TOOL_RUBBER, 1}));
}
