/*
 * Runs the keyboard handler against a virtual X server and compares the events and text a focused
 * test window receives with what was sent. The server comes up first because the window and the
 * backend both need it.
 */
#include <gtest/gtest.h>

#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/platform/os.h"
#include "scripts/platform/x11_os.h"
#include "tests/support/x11_test_window.h"
#include "tests/support/xvfb.h"

namespace {

TEST(KeyboardOnX11, ChordAndDictatedTextReachTheFocusedWindow) {
    zv::test::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    zv::test::TestWindow window;
    ASSERT_TRUE(window.ok());
    auto x11 = std::make_shared<zv::platform::X11OS>();
    x11->set_library_pause(std::chrono::milliseconds(0));
    x11->set_cursor_position({50, 50});  // out of the fail-safe corners
    zv::platform::ScopedOS scoped(x11);

    zv::keyboard::Keyboard kb;
    kb.copy();
    EXPECT_EQ(window.collect(4), (std::vector<std::string>{"key_down Control_L", "key_down c",
                                                           "key_up c", "key_up Control_L"}));
    window.text.clear();  // Ctrl+C came through as a control character
    kb.type_write("ok 5");
    // Four characters plus the closing return are five keys, so ten events, one down and one up
    // for each.
    window.collect(10);
    EXPECT_EQ(window.text, "ok 5\r");

    // A keyboard that goes away lets its latched modifier up.
    {
        zv::keyboard::Keyboard going;
        // Nothing here lets the key up, so the up event expected below has to come from the end of
        // this scope.
        going.press(going.special_key("ctrl"));
    }
    EXPECT_EQ(window.collect(2), (std::vector<std::string>{"key_down Control_L", "key_up Control_L"}));
}

}  // namespace
