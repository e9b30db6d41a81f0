#include <gtest/gtest.h>

#include "scripts/platform/x11_os.h"
#include "tests/support/xvfb.h"

using namespace zv::platform;

TEST(X11Backend, CursorSetIsReadBack) {
    zv::test::Xvfb x("1280x720x24");
    ASSERT_TRUE(x.ok()) << x.error();
    X11OS os;
    os.set_cursor(100.9, 200.2);
    EXPECT_EQ(os.cursor_position(), (Point{100, 200}));
    os.move_cursor_relative(5, -3);
    EXPECT_EQ(os.cursor_position(), (Point{105, 197}));
    EXPECT_EQ(os.screen_size(), (Size{1280, 720}));
    EXPECT_EQ(os.monitor_work_areas(), (std::vector<WorkArea>{{0, 0, 1280, 720}}));
}
