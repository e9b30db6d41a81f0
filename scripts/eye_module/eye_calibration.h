#pragma once
// Gaze calibration: beside the live camera image an instruction panel asks the user to look at
// the midpoints between the screen's centre and its top, right, bottom and left edges, with a
// beep before each; each direction's screen fraction is averaged over a three-second window.
#include <functional>
#include <string>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "scripts/core/gesture.h"
#include "scripts/core/module.h"

namespace zv {

class HeadCalibrator {
public:
    static constexpr int font = cv::FONT_HERSHEY_SIMPLEX;
    static constexpr int frequency = 2500;
    static constexpr int duration = 500;

    // What the calibration touches besides the eye module and the configuration.
    struct Devices {
        std::function<cv::Mat()> read;              // the next camera frame, mirrored
        std::function<void(cv::Mat& screen)> show;  // shows one screen in the view
        std::function<bool()> window_open;          // the view's own window is still there
        std::function<double()> now;                // seconds
        std::function<void(int frequency, int ms)> beep;
        std::function<void()> release;  // lets go of the camera and the view
    };

    // Every frame read goes through `eye_module`, so the gesture's positions are fresh. A
    // camera and a view of its own, the OS beep and the monotonic clock.
    explicit HeadCalibrator(Module& eye_module);
    HeadCalibrator(Module& eye_module, Devices devices);

    // (mean vertical fraction looking up, mean horizontal looking right, mean vertical looking
    // down, mean horizontal looking left, true). `gesture`: the eye module's active gaze
    // gesture. RuntimeError when a window took no sample; the camera and view are released
    // in any case.
    std::tuple<double, double, double, double, bool> calibrate(Gesture& gesture);

private:
    // Keeps the screen (live frame beside `black_image`) going for `sec` seconds.
    void wait(double sec, const cv::Mat& black_image);
    // Draws the panel for "UP", "RIGHT", "DOWN" or "LEFT", beeps, shows it once; returns it.
    cv::Mat look(const std::string& direction);
    // About three seconds of screens; the mean of the fractions sampled after the first second
    // (vertical for "y", horizontal otherwise).
    double find_average_calibration(const std::string& direction, const std::string& axis, const cv::Mat& black_image);

    cv::Mat next_frame();
    void show(const cv::Mat& frame, const cv::Mat& panel);
    // A black panel as tall as the camera frames.
    cv::Mat black_panel() const;

    Module& _eye_module;
    Devices _dev;
    Gesture* _gesture = nullptr;  // the one being calibrated, during `calibrate`
    int _frame_rows = 480;
};

}  // namespace zv
