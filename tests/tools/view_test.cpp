/*
 * Drives a view through its public calls and judges the result by pixels, captured standard output
 * and the window state. Elements are registered by name with update_display_element, then
 * update_display draws them onto the caller's frame, so each test publishes first and inspects the
 * frame afterwards. One pixel, x 160 and y 120, serves as the probe in most drawing checks because
 * both test shapes have a corner there.
 */
#include "scripts/tools/view.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/paths.h"

using zv::Value;

namespace {

// The toolkit's offscreen platform: real HighGUI windows without an X server.
class ViewRegistry : public ::testing::Test {
protected:
    // Runs once before the suite's first test, because Qt picks its platform when the application
    // object is created. The last argument replaces a value already in the environment.
    static void SetUpTestSuite() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

    // The size is given height first, matching the rows and columns of the frames from black().
    static zv::View make(bool hidden = false) { return zv::View({480, 640, "preview"}, true, hidden); }
};

cv::Mat black() { return cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 0)); }
// Takes x before y, while OpenCV indexes by row and then column, hence the swap.
cv::Vec3b at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }

Value aoi_half() { return Value::dict({{"width_spacing", 0.5}, {"height_spacing", 0.5}}); }
Value face_box_on_aoi() {
    // These corners are those of a centred box half as large as the frame: 640 / 2 = 320 wide from
    // x 160 to 480, and 480 / 2 = 240 high from y 120 to 360. They coincide with aoi_half(), so
    // drawing order decides the shared pixel.
    return Value::dict({{"tl", Value::tuple({160, 120})}, {"br", Value::tuple({480, 360})}});
}

}  // namespace

TEST_F(ViewRegistry, UndefinedNameIsRefusedAndCreatesNothing) {
    zv::View view = make();
    // Caught by hand since the test also inspects the message parts, which the exception keeps as
    // separate strings.
    try {
        view.update_display_element("no_such_element", Value::dict());
        FAIL() << "no error";
    } catch (const zv::RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Attempt to get an undefined display element :", "no_such_element"}));
    }
    EXPECT_TRUE(view.element_names().empty());
    EXPECT_EQ(view.get_frame_size(), std::make_pair(480, 640));
}

TEST_F(ViewRegistry, ElementsAreCreatedOnFirstUseAndDrawInCreationOrder) {
    // The face box and the area of interest share their top-left pixel: the later one wins.
    for (bool aoi_first : {true, false}) {
        zv::View view = make();
        if (aoi_first) {
            view.update_display_element("area_of_interest_element", aoi_half());
            view.update_display_element("facebox_display_element", face_box_on_aoi());
        } else {
            view.update_display_element("facebox_display_element", face_box_on_aoi());
            view.update_display_element("area_of_interest_element", aoi_half());
        }
        // A second publication neither creates nor reorders.
        view.update_display_element("area_of_interest_element", aoi_half());
        cv::Mat frame = black();
        // Closing the window prints a line, so the capture spans both the drawing and close() and
        // is ended before the checks.
        testing::internal::CaptureStdout();
        view.update_display(frame);
        view.close();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(view.element_names().size(), 2u);
        // Colours are in BGR order. With the area of interest created first, the face box is drawn
        // last and leaves green; in the other order blue remains.
        EXPECT_EQ(at(frame, 160, 120), aoi_first ? cv::Vec3b(0, 255, 0) : cv::Vec3b(255, 0, 0));
    }
}

TEST_F(ViewRegistry, FailedFirstUpdateKeepsTheEmptyElement) {
    zv::View view = make();
    // The element is registered before its update runs, so the name stays listed after the throw
    // and the next frame has to cope with an element that has no data.
    EXPECT_THROW(view.update_display_element("transcribe_element", Value::dict()), zv::TypeError);
    EXPECT_EQ(view.element_names(), std::vector<std::string>{"transcribe_element"});
    view.update_display_element("area_of_interest_element", Value::dict());  // empty: hidden rectangle
    cv::Mat frame = black();
    testing::internal::CaptureStdout();
    view.update_display(frame);
    view.close();
    testing::internal::GetCapturedStdout();
    // countNonZero accepts a single channel only, so the frame is viewed as one channel, three
    // times as wide; zero means no byte was touched.
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
}

TEST_F(ViewRegistry, BrokenElementIsReportedOnceAndSkipped) {
    zv::View view = make();
    Value tl = Value::tuple({100, 100}), br = Value::tuple({200, 300});
    // Too few eye points to draw the gaze.
    view.update_display_element("eye_gaze_display_element",
                                Value::dict({{"headTl", tl}, {"headBr", br},
                                             {"landmarks", Value::list({Value::tuple({0.2, 0.4})})},
                                             {"gaze", Value::list({0.5, 0.5})}}));
    // Created after the failing element and therefore drawn after it, which shows that one failure
    // does not end the drawing pass.
    view.update_display_element("area_of_interest_element", aoi_half());
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        cv::Mat frame = black();
        view.update_display(frame);
        EXPECT_EQ(at(frame, 160, 120), cv::Vec3b(255, 0, 0));  // the healthy element still draws
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Display element eye_gaze_display_element not drawn: TypeError: "), std::string::npos) << out;
    // Searches again from just past the first match: three frames must yield a single report.
    EXPECT_EQ(out.find("not drawn", out.find("not drawn") + 1), std::string::npos) << out;
    EXPECT_FALSE(view.was_closed_by_user());
    view.close();
}

TEST_F(ViewRegistry, HiddenViewTakesUpdatesButDrawsNothing) {
    zv::View view = make(/*hidden=*/true);
    view.update_display_element("area_of_interest_element", aoi_half());
    cv::Mat frame = black();
    testing::internal::CaptureStdout();
    view.update_display(frame);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    EXPECT_FALSE(view.window_open());

    // Changes the wanted state only; the window opens in the next update_display. The area
    // published while hidden was kept, so it is drawn without being sent again.
    view.show();
    view.update_display(frame);
    EXPECT_TRUE(view.window_open());
    EXPECT_EQ(at(frame, 160, 120), cv::Vec3b(255, 0, 0));

    // Hiding destroys the open window at the next frame, once.
    view.hide();
    testing::internal::CaptureStdout();
    view.update_display(frame);
    // The second frame finds no window left to destroy, so the message must appear once for two
    // calls.
    view.update_display(frame);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "close: window destroyed\n");
    EXPECT_FALSE(view.window_open());
    EXPECT_FALSE(view.was_closed_by_user());
}

TEST_F(ViewRegistry, SettingsComeFromTheConfiguration) {
    // Has to come before the view is constructed, since the default constructor takes its size and
    // window name from the configuration in that folder.
    zv::set_data_folder((zv::test::source_dir() / "data").string());
    zv::View view;
    EXPECT_EQ(view.get_frame_size(), std::make_pair(480, 640));
    EXPECT_EQ(view.window_name(), "Zelvora");
    // The keyboard reads its opacity when the view creates it.
    view.update_display_element("in_air_keyboard_element",
                                Value::dict({{"buttons", Value::dict()}, {"hovered_keys", Value::list()},
                                             {"clicked_keys", Value::list()}, {"ask_qola", false}}));
    auto* keyboard = dynamic_cast<zv::InAirKeyboardElement*>(view.element("in_air_keyboard_element"));
    // Stops the test here if the element is absent or of another type, before the pointer is
    // dereferenced.
    ASSERT_NE(keyboard, nullptr);
    EXPECT_DOUBLE_EQ(keyboard->alpha, 0.4);
}
