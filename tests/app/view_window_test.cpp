// The preview window for real: HighGUI on a private X server, read back with a screenshot,
// closed with Esc or as a window manager closes a window.
#include "scripts/tools/view.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/app/app_display.h"
#include "tests/support/golden.h"
#include "tests/support/paths.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using zv::Value;

namespace {

// Fixture for driving a real preview window from outside. The tests share one X server, and each
// builds its own view under its own window name, shows frames until that window is mapped, then
// acts on it by screenshot, key press, client message or the view's own calls. What happened is
// read back after further update_display calls, because the view takes in a close or a hide while
// it is handling frames.
class ViewWindow : public ::testing::Test {
protected:
    // Runs once before the first test, so SetUp can dereference the pointer; the fixture only
    // borrows the display and never deletes it.
    static void SetUpTestSuite() { xvfb = &zv::test::app_display(); }
    void SetUp() override { ASSERT_TRUE(xvfb->ok()) << xvfb->error(); }

    // Shows frames until the window is mapped (the toolkit maps it asynchronously).
    static std::string show_until_mapped(zv::View& view, const cv::Mat& frame) {
        // At most 100 tries with 10 ms between them, so about a second of waiting; an empty id
        // means the window never appeared, and callers have to check for it.
        for (int i = 0; i < 100; ++i) {
            // update_display draws the overlays into the frame it is given, so each try gets a
            // fresh copy and the caller's frame stays unmarked.
            cv::Mat copy = frame.clone();
            view.update_display(copy);
            std::string id = zv::test::visible_window(view.window_name());
            if (!id.empty()) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    static zv::test::Xvfb* xvfb;
};
zv::test::Xvfb* ViewWindow::xvfb = nullptr;

// What a window manager does when the user clicks the close button.
void send_delete_window(const std::string& id) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // The id is read as decimal text, and stoul throws on an empty string, so callers assert that
    // the window was found first.
    Window w = std::stoul(id);
    XEvent ev{};
    // A close request is a WM_PROTOCOLS client message in 32-bit format, with the WM_DELETE_WINDOW
    // atom in the first data slot and a timestamp in the second.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the toolkit.
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
}

// Runs frames until the view reports the user's close (or gives up).
bool run_until_closed(zv::View& view, const cv::Mat& frame) {
    // The flag is tested before each frame, so no more frames are shown once the close is
    // reported; 200 rounds of 5 ms give it at least a second.
    for (int i = 0; i < 200 && !view.was_closed_by_user(); ++i) {
        cv::Mat copy = frame.clone();
        view.update_display(copy);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return view.was_closed_by_user();
}

}  // namespace

TEST_F(ViewWindow, ShowsTheFrameWithItsOverlays) {
    zv::View view({480, 640, "preview"}, true, false);
    view.update_display_element("nose_box_display_element",
                                Value::dict({{"nose_box_size", 0.1},
                                             {"nose_point", Value::tuple({0.25, 0.75})},
                                             {"nose_box_centre", Value::tuple({0.5, 0.5})}}));
    view.update_display_element("active_mode_name", Value::dict({{"name", "hand_mouse_mode"}}));
    view.update_display_element("transcribe_element", Value::dict({{"transcribing", true}}));
    cv::Mat frame = zv::test::golden_frame();
    std::string id = show_until_mapped(view, frame);
    ASSERT_FALSE(id.empty());

    // The caller's frame carries the overlays, and the window shows exactly that.
    cv::Mat drawn = frame.clone();
    view.update_display(drawn);
    EXPECT_TRUE(zv::test::matches_golden(drawn, "view_window"));
    std::filesystem::path shot = std::filesystem::path(ZV_BINARY_DIR) / "view_window_shot.png";
    ASSERT_EQ(xvfb->run({"import", "-window", id, shot.string()}), 0);
    cv::Mat screen = cv::imread(shot.string(), cv::IMREAD_COLOR);
    // An unreadable screenshot loads as an empty image and stops here, before absdiff, which needs
    // equal sizes.
    ASSERT_EQ(screen.size(), drawn.size());
    cv::Mat diff;
    cv::absdiff(screen, drawn, diff);
    // countNonZero takes one channel only; reshape lays the three colours out as one, so a
    // difference in any of them counts.
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
    EXPECT_FALSE(view.was_closed_by_user());

    testing::internal::CaptureStdout();
    view.close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    EXPECT_TRUE(zv::test::visible_window("preview").empty());
}

TEST_F(ViewWindow, EscClosesTheWindowForGood) {
    zv::View view({480, 640, "esc"}, true, false);
    cv::Mat frame = zv::test::golden_frame();
    std::string id = show_until_mapped(view, frame);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(xvfb->run({"xdotool", "key", "--window", id, "Escape"}), 0);
    testing::internal::CaptureStdout();
    bool closed = run_until_closed(view, frame);
    // The capture ends before the assertion, so a failure does not leave stdout redirected.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed);
    EXPECT_EQ(out, "close: window destroyed\n");
    EXPECT_FALSE(view.window_open());
    EXPECT_TRUE(zv::test::visible_window("esc").empty());
}

TEST_F(ViewWindow, WindowManagerCloseIsSeen) {
    zv::View view({480, 640, "closing"}, true, false);
    cv::Mat frame = zv::test::golden_frame();
    std::string id = show_until_mapped(view, frame);
    ASSERT_FALSE(id.empty());
    send_delete_window(id);
    testing::internal::CaptureStdout();
    bool closed = run_until_closed(view, frame);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(zv::test::visible_window("closing").empty());
}

TEST_F(ViewWindow, HideTakesTheWindowDownAndShowBringsItBack) {
    zv::View view({480, 640, "hiding"}, true, false);
    cv::Mat frame = zv::test::golden_frame();
    ASSERT_FALSE(show_until_mapped(view, frame).empty());

    view.hide();
    testing::internal::CaptureStdout();
    // hide() ran before the capture began, so the expected line comes from these frames: the first
    // destroys the window and the other two must not report it again.
    for (int i = 0; i < 3; ++i) {
        cv::Mat copy = frame.clone();
        view.update_display(copy);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    for (int i = 0; i < 100 && !zv::test::visible_window("hiding").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(zv::test::visible_window("hiding").empty());

    view.show();
    std::string id = show_until_mapped(view, frame);
    EXPECT_FALSE(id.empty());
    // Hiding is the program's own doing and must not be taken for a close by the user.
    EXPECT_FALSE(view.was_closed_by_user());
    testing::internal::CaptureStdout();
    view.close();
    testing::internal::GetCapturedStdout();
}
