/*
 * Runs a guided gaze calibration: an introduction stays on screen for eight seconds, then each of
 * four directions gets a panel, a beep and a short sampling window whose gaze points are averaged
 * into one fraction. Frames pass through the eye module and then the gesture before they are
 * shown, so a sample taken after a screen belongs to the frame on it. Camera, view, clock and beep
 * are reached through the `Devices` functions, so a caller can supply replacements. The helpers
 * rely on the gesture pointer that `calibrate` sets and clears.
 */
#include "scripts/eye_module/eye_calibration.h"

#include <chrono>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "scripts/gesture_events/eye_tracking_event.h"
#include "scripts/platform/os.h"
#include "scripts/tools/camera.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {

const cv::Scalar PURPLE(128, 0, 128), TURQUOISE(64, 224, 208);

void text(cv::Mat& panel, const std::string& s, cv::Point origin, double scale, const cv::Scalar& colour) {
    cv::putText(panel, s, origin, HeadCalibrator::font, scale, colour, 2, cv::LINE_AA);
}

// The functions share one `Own` through a `shared_ptr`, so camera and view live as long as any
// copy of them. `std::function` also needs callables that can be copied, which capturing the
// pointer gives.
HeadCalibrator::Devices real_devices() {
    struct Own {
        Camera camera;
        View view{View::Settings::from_config(), true, false};
    };
    auto own = std::make_shared<Own>();
    HeadCalibrator::Devices d;
    d.read = [own] { return own->camera.read(); };
    d.show = [own](cv::Mat& screen) { own->view.update_display(screen); };
    d.window_open = [own] { return own->view.window_open(); };
    // A monotonic clock: setting the system time during a calibration cannot stretch or cut a
    // window. Only differences of these values mean anything.
    d.now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    d.beep = [](int frequency, int ms) { platform::os().beep(frequency, ms); };
    d.release = [own] {
        own->view.close();
        own->camera.close();
    };
    return d;
}

}  // namespace

HeadCalibrator::HeadCalibrator(Module& eye_module) : HeadCalibrator(eye_module, real_devices()) {}

HeadCalibrator::HeadCalibrator(Module& eye_module, Devices devices) : _eye_module(eye_module), _dev(std::move(devices)) {}

// Needs `_gesture` to be set. The module runs before the gesture so that the gesture updates on
// this frame's positions; the activated gestures it returns are not used here.
cv::Mat HeadCalibrator::next_frame() {
    cv::Mat frame = _dev.read();
    _frame_rows = frame.rows;
    RawData raw_data;
    _eye_module.update_and_get_activated_gestures(raw_data, frame);
    _gesture->update();
    return frame;
}

// `cv::hconcat` in `show` demands equal height and pixel type, hence the recorded row count and
// the 8-bit, three-channel format.
cv::Mat HeadCalibrator::black_panel() const { return cv::Mat(_frame_rows, 640, CV_8UC3, cv::Scalar::all(0)); }

void HeadCalibrator::show(const cv::Mat& frame, const cv::Mat& panel) {
    cv::Mat screen;
    cv::hconcat(frame, panel, screen);
    _dev.show(screen);
}

std::tuple<double, double, double, double, bool> HeadCalibrator::calibrate(Gesture& gesture) {
    // The destructor also runs when a step throws, so the devices are released and no pointer to
    // the caller's gesture is left behind.
    struct Release {
        HeadCalibrator& c;
        ~Release() {
            c._gesture = nullptr;
            c._dev.release();
        }
    } release{*this};
    _gesture = &gesture;

    // Read before the first panel is made, because it sets `_frame_rows`. With a 720-row camera
    // the panel would otherwise keep the default 480 rows and could not be joined to the frame.
    const cv::Mat frame = next_frame();
    cv::Mat black_image = black_panel();
    text(black_image, "CALIBRATION PHASE", {120, 60}, 1.3, PURPLE);
    text(black_image, "The next screen will show you calibration instructions.", {40, 100}, 0.6, TURQUOISE);
    text(black_image, "You will need to look at the midpoint between center", {40, 140}, 0.6, TURQUOISE);
    text(black_image, "and top, right, bottom and left edge of the screen. ", {40, 180}, 0.6, TURQUOISE);
    text(black_image, "A beep will follow when to look the next direction.", {40, 220}, 0.6, TURQUOISE);
    show(frame, black_image);
    wait(8, black_image);

    double values[4];
    // The order fixes the meaning of the returned tuple: up, right, down, left.
    const std::pair<const char*, const char*> steps[] = {{"UP", "y"}, {"RIGHT", "x"}, {"DOWN", "y"}, {"LEFT", "x"}};
    for (int i = 0; i < 4; ++i) {
        const cv::Mat panel = look(steps[i].first);
        values[i] = find_average_calibration(steps[i].first, steps[i].second, panel);
    }
    return {values[0], values[1], values[2], values[3], true};
}

// Time is taken before each frame, so one last screen follows the moment the limit is passed. A
// closed window ends the wait without an error; if it stays closed, the first sampling window then
// throws for lack of samples.
void HeadCalibrator::wait(double sec, const cv::Mat& black_image) {
    const double start = _dev.now();
    double elapsed = 0;
    while (elapsed < sec && _dev.window_open()) {
        elapsed = _dev.now() - start;
        show(next_frame(), black_image);
    }
}

cv::Mat HeadCalibrator::look(const std::string& direction) {
    cv::Mat panel = black_panel();
    text(panel, "CALIBRATION PHASE", {120, 60}, 1.3, PURPLE);
    text(panel, "LOOK " + direction, {250, 180}, 1, TURQUOISE);
    text(panel, "Look at the midpoint between the", {30, 300}, 1, TURQUOISE);
    text(panel, "center of the screen and", {30, 340}, 1, TURQUOISE);
    const std::string edge =
        direction == "UP" ? "the TOP edge" : direction == "DOWN" ? "the BOTTOM edge" : "the " + direction + " edge";
    text(panel, edge, {30, 380}, 1, TURQUOISE);
    _dev.beep(frequency, duration);
    show(next_frame(), panel);
    return panel;
}

// Samples count only when more than 1 and at most 3 seconds have elapsed, which leaves the eyes a
// second to settle. With frames at 0.6, 1.4, 2.9 and 3.1 seconds, those at 1.4 and 2.9 count;
// fractions 0.2 and 0.3 give 0.25. Frames without a gazed point are skipped, not counted as zero.
double HeadCalibrator::find_average_calibration(const std::string& direction, const std::string& axis,
                                                const cv::Mat& black_image) {
    std::vector<double> values;
    const EyeTrackingEvent::Gaze gaze = EyeTrackingEvent::Gaze::read(Settings::current());
    const double start = _dev.now();
    while (_dev.window_open()) {
        show(next_frame(), black_image);
        const double elapsed = _dev.now() - start;
        if (elapsed > 3) break;
        if (elapsed <= 1) continue;
        if (const auto point = EyeTrackingEvent::gazed_point(*_gesture, gaze))
            values.push_back(axis == "y" ? point->second : point->first);
    }
    // Also keeps the division below from being 0 / 0.
    if (values.empty())
        throw RuntimeError({"The gaze calibration took no sample while looking ", direction,
                            ": no face with a 3D nose was seen, or the window was closed"});
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

}  // namespace zv
