/*
 * Drives X11OS against Xvfb servers and checks what arrives: input is read back from a TestWindow
 * or the cursor position, monitor layouts are set with xrandr and xprop, and links go to a script
 * in place of xdg-open. The X11Test cases share one server; the monitor test starts its own,
 * because it changes the layout. X11OS finds its server through DISPLAY. Tests that send keys or
 * clicks first move the cursor into the window, and collect takes events in order, so a miscounted
 * collect would disturb the next one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <X11/Xlib.h>

#include "scripts/core/errors.h"
#include "scripts/platform/x11_os.h"
#include "tests/support/x11_test_window.h"
#include "tests/support/xvfb.h"

using namespace zv::platform;
using zv::test::TestWindow;

namespace {

class X11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_ = new zv::test::Xvfb("1280x720x24"); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    // A failed ASSERT in SetUp keeps the test body from running, so a server that did not start
    // shows its own error text instead of failing X calls.
    void SetUp() override { ASSERT_TRUE(xvfb_->ok()) << xvfb_->error(); }
    static zv::test::Xvfb* xvfb_;
};
zv::test::Xvfb* X11Test::xvfb_ = nullptr;

using S = std::vector<std::string>;

}  // namespace

TEST_F(X11Test, CursorSetIsReadBack) {
    X11OS os;
    os.set_cursor(100.9, 200.2);
    EXPECT_EQ(os.cursor_position(), (Point{100, 200}));
    os.move_cursor_relative(5, -3);
    EXPECT_EQ(os.cursor_position(), (Point{105, 197}));
    EXPECT_EQ(os.screen_size(), (Size{1280, 720}));
    // A WorkArea holds edges, not a size: the right-hand monitor further down is {1920, 0, 3840,
    // 1080}. With one monitor and no panel, desktop and work area are the same.
    EXPECT_EQ(os.virtual_desktop(), (WorkArea{0, 0, 1280, 720}));
    EXPECT_EQ(os.monitor_work_areas(), (std::vector<WorkArea>{{0, 0, 1280, 720}}));
}

TEST_F(X11Test, ButtonsAndWheelReachTheWindowUnderTheCursor) {
    TestWindow w;
    ASSERT_TRUE(w.ok());
    X11OS os;
    os.set_cursor_position({50, 50});
    os.click(Button::left, 2);
    os.button_down(Button::right);
    os.button_up(Button::right);
    // X numbers the left button 1 and the right button 3.
    EXPECT_EQ(w.collect(6), (S{"press 1", "release 1", "press 1", "release 1", "press 3",
                               "release 3"}));
    // Fractions of a notch wait for the rest: 0.5 + 0.5 is one notch forward; -2 two back;
    // 0.25 sideways is not yet a notch.
    os.scroll(0, 0.5);
    os.scroll(0.25, 0);
    os.scroll(0, 0.5);
    os.scroll(0, -2);
    // Together with the 0.25 kept from before this makes 1.25: one notch is sent and the rest goes
    // on waiting.
    os.scroll(1, 0);
    // Asks for ten events where eight are due, so that a notch too many would show. Buttons 4 and
    // 5 are the wheel forward and back, 7 is sideways to the right.
    EXPECT_EQ(w.collect(10), (S{"press 4", "release 4", "press 5", "release 5", "press 5",
                                "release 5", "press 7", "release 7"}));
}

TEST_F(X11Test, ChordsAndScanCodeKeysArriveInOrder) {
    TestWindow w;
    ASSERT_TRUE(w.ok());
    X11OS os;
    os.set_library_pause(std::chrono::milliseconds(0));
    os.set_cursor_position({50, 50});
    // The plain names arrive as the left-hand keys, and Prior is X's name for Page Up.
    os.hotkey({"ctrl", "shift", "pageup"});
    EXPECT_EQ(w.collect(6), (S{"key_down Control_L", "key_down Shift_L", "key_down Prior",
                               "key_up Prior", "key_up Shift_L", "key_up Control_L"}));
    os.scan_key_down("w");
    os.scan_key_up("w");
    os.chord(resolve_keys(KeyVocabulary::controller, {"windows", "d"}));
    EXPECT_EQ(w.collect(6), (S{"key_down w", "key_up w", "key_down Super_L", "key_down d",
                               "key_up d", "key_up Super_L"}));
}

TEST_F(X11Test, TypesAsciiAndCharactersTheKeymapLacks) {
    TestWindow w;
    ASSERT_TRUE(w.ok());
    X11OS os;
    os.set_cursor_position({50, 50});
    // Nine characters give 18 key events, and Shift down and up around H and around ! adds four:
    // the 22 collected below.
    os.type_text("Hi, you!\n");
    // Shift goes round H and !, two events for each other key.
    const auto events = w.collect(22);
    EXPECT_EQ(w.text, "Hi, you!\r");  // Enter comes through as the Return key
    EXPECT_EQ(events.back(), "key_up Return");
    // "\u00e9" and "\u20ac" are not on Xvfb's keymap: spare keycodes are borrowed for them.
    os.type_text("\xc3\xa9\xe2\x82\xac\xc3\xa9" "a");
    // The e-acute comes again after the euro sign, so borrowing a keycode for the second character
    // must not spoil the first. The literal is split before "a" because the hex escape would
    // otherwise take that letter as one more digit.
    EXPECT_EQ(w.collect(8), (S{"key_down eacute", "key_up eacute", "key_down U20AC",
                               "key_up U20AC", "key_down eacute", "key_up eacute",
                               "key_down a", "key_up a"}));
}

TEST_F(X11Test, TouchAndPenSetUpReportTheSystemTextWhenUinputIsMissing) {
    X11OS os;
    // The outcome depends on the machine: where uinput can be opened this succeeds and the error
    // checks are skipped.
    const bool touch = os.initialize_touch_injection(2, 1);
    if (!touch) {
        EXPECT_FALSE(os.last_error_text().empty());
        // The exact text is checked only when the device node is absent; a node that exists but
        // cannot be opened gives a different error.
        if (access("/dev/uinput", F_OK) != 0) {
            EXPECT_EQ(os.last_error_text(), "No such file or directory");
        }
        EXPECT_FALSE(os.inject_touch_input({PointerTouchInfo{}}));
    }
    const PointerDevice pen = os.create_synthetic_pointer_device(pointer::PT_PEN, 1, 1);
    if (pen == 0) {
        EXPECT_FALSE(os.last_error_text().empty());
        EXPECT_FALSE(os.inject_synthetic_pointer_input(pen, PointerPenInfo{}));
    }
    // Touch is not a type this call accepts, so it returns 0 whether or not uinput is there, and
    // its own error text replaces any earlier one.
    EXPECT_EQ(os.create_synthetic_pointer_device(pointer::PT_TOUCH, 1, 1), 0u);
    EXPECT_EQ(os.last_error_text(), "The parameter is incorrect.");
}

TEST_F(X11Test, BeepLastsItsLengthAndLeavesTheBellSettingsAsTheyWere) {
    X11OS os;
    // Bell settings belong to the server, not to a connection, so this second connection sees what
    // X11OS changes. They are read again right after beep returns, so they must be restored by
    // then.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XKeyboardState before{};
    XGetKeyboardControl(d, &before);
    const auto start = std::chrono::steady_clock::now();
    os.beep(2500, 60);
    // beep holds its caller for the full length, here 60 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    XKeyboardState after{};
    XGetKeyboardControl(d, &after);
    EXPECT_EQ(after.bell_pitch, before.bell_pitch);
    EXPECT_EQ(after.bell_duration, before.bell_duration);
    XCloseDisplay(d);
}

TEST(X11Monitors, TwoMonitorsInOrderWithTheDesktopWorkArea) {
    zv::test::Xvfb x("3840x1080x24");
    ASSERT_TRUE(x.ok()) << x.error();
    // The geometry gives pixels/millimetres for width and height, then the offset. The second
    // monitor starts at x 1920 and is tied to no output.
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(x.run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}), 0);
    {
        X11OS os;
        EXPECT_EQ(os.monitor_work_areas(),
                  (std::vector<WorkArea>{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}));
        // The size is that of one monitor, not of the 3840 pixel wide desktop.
        EXPECT_EQ(os.screen_size(), (Size{1920, 1080}));
    }
    // A 40-pixel bar along the bottom of the whole desktop.
    ASSERT_EQ(x.run({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                     "0, 0, 3840, 1040"}),
              0);
    X11OS os;
    // _NET_WORKAREA is one rectangle for the whole desktop, and each monitor is cut to it: the
    // bottom edge of both goes from 1080 to 1040.
    EXPECT_EQ(os.monitor_work_areas(),
              (std::vector<WorkArea>{{0, 0, 1920, 1040}, {1920, 0, 3840, 1040}}));
    // Coordinates span the desktop: 2880 is 1920 + 960, the middle of the right-hand monitor.
    os.set_cursor(2880.0, 520.0);
    EXPECT_EQ(os.cursor_position(), (Point{2880, 520}));
}

TEST(X11Display, MissingDisplayIsARuntimeError) {
    const char* old = std::getenv("DISPLAY");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Later old
    // is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("DISPLAY", ":999", 1);
    // Construction does not throw without a display; the first call that needs one does.
    X11OS os;
    EXPECT_THROW(os.cursor_position(), zv::RuntimeError);
    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

// xdg-open is looked up on PATH; a script stands in for it. Each backend is dropped before the
// reports are counted: that waits for the launches it still watches.
TEST(X11Links, ALaunchThatFailsIsReportedWithoutHoldingUpTheCaller) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path bin = fs::temp_directory_path() / ("zv_links_" + std::to_string(getpid()));
    fs::create_directories(bin);
    // Restores PATH and deletes the folder on every way out of the test. It must be created before
    // the setenv below, since it saves PATH as it is at that moment.
    struct Restore {
        fs::path bin;
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~Restore() {
            setenv("PATH", path.c_str(), 1);
            fs::remove_all(bin);
        }
    } restore{bin};
    // The folder comes first so that its xdg-open is found before an installed one; the other two
    // supply tools such as sleep.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    const fs::path script = bin / "xdg-open", go = bin / "go", got = bin / "got";
    auto launcher = [&](const std::string& body) {
        std::ofstream(script) << "#!/bin/sh\nprintf '%s:%s' \"$#\" \"$1\" > '" << got.string() << "'\n"
                              << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
    };
    // The space, ;, & and $( ) would be split or run by a shell. The script writes its argument
    // count and first argument, so "1:" plus this URL shows it arrived whole.
    const std::string url = "https://example.org/?q=a b;c&d=$(id)";
    auto reports = [&](const std::function<void()>& after_call) {
        // The counter is declared outside the inner block so that it outlives the backend whose
        // callback increments it.
        std::atomic<int> failed{0};
        {
            X11OS os;
            EXPECT_TRUE(os.open_url(url, [&] { ++failed; }));
            after_call();
        }
        return failed.load();
    };

    // It fails only once the caller has gone on: the call did not wait for it.
    launcher("while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\nexit 3");
    // Creating go lets the script exit with 3. An open_url that waited for the exit would never
    // return, as go is created after it.
    EXPECT_EQ(reports([&] { std::ofstream{go}; }), 1);

    launcher("exit 0");
    EXPECT_EQ(reports([] {}), 0);
    std::ifstream seen(got);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seen), {}), "1:" + url);

    fs::remove(script);
    // With the script gone open_url still returns true, and the failure comes once through the
    // callback.
    EXPECT_EQ(reports([] {}), 1);
}
