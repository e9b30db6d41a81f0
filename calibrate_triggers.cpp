/*
 * Walks the user through a timed sequence in front of the camera: get ready, rest, then one pose
 * for each selected trigger, and writes the measured pixel points to the configuration.
 * set_selected_triggers comes before calibrate, as it fills the trigger order and the head count
 * that the stages depend on. Each stage shows a countdown, then measures one fresh frame; a head
 * trigger is also followed during its countdown. Camera, detector, window and clock are reached
 * through Devices, so the same sequence runs with others put in.
 */
#include "calibrate_triggers.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/body_module/pose_tracker.h"
#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"

namespace zv {

namespace {

const char* const kWindow = "Extremity Trigger Calibration.";
const cv::Scalar kYellow(0, 255, 255), kRed(0, 0, 255), kBlue(255, 0, 0);

// Configured landmark -> display name. Both name the user's own side; the body detector's table
// gives the pose point of each (the tracker's opposite side, as the picture is mirrored).
const std::vector<std::pair<std::string, std::string>> kLandmarkNames{
    {"left_wrist_extremity", "Left Wrist"},  {"right_wrist_extremity", "Right Wrist"},
    {"left_ankle_extremity", "Left Ankle"},  {"right_ankle_extremity", "Right Ankle"},
    {"nose_extremity", "Head"}};

// Throws KeyError for a landmark outside the table, so an unknown name in the configuration stops
// the selection. The reference points into the table and stays valid.
const std::string& display_name_of(std::string_view landmark) {
    for (const auto& [name, display] : kLandmarkNames)
        if (name == landmark) return display;
    throw KeyError("'" + std::string(landmark) + "'");
}

// Relies on the nose being the first row of kExtremityLandmarks.
int nose_index() { return kExtremityLandmarks[0].index; }

cv::Point trunc_point(cv::Point2d p) {
    return cv::Point(static_cast<int>(std::trunc(p.x)), static_cast<int>(std::trunc(p.y)));
}

double distance(cv::Point2d a, cv::Point2d b) { return std::hypot(a.x - b.x, a.y - b.y); }

void text(cv::Mat& image, const std::string& s, cv::Point at, double scale, const cv::Scalar& colour) {
    cv::putText(image, s, at, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 3, cv::LINE_AA);
}

// Keeps only x and y, still as fractions of the frame; depth and visibility are dropped.
class TrackerDetector : public CalibrationPoseDetector {
public:
    TrackerDetector() : tracker_(body_tracker_options()) {}
    std::optional<std::vector<cv::Point2d>> detect(const cv::Mat& rgb) override {
        auto landmarks = tracker_.process(rgb, ColorOrder::RGB);
        if (!landmarks) return std::nullopt;
        std::vector<cv::Point2d> points;
        for (const PoseLandmark& l : *landmarks) points.emplace_back(l.x, l.y);
        return points;
    }

private:
    PoseTracker tracker_;
};

ExtremityTriggerCalibration::Devices real_devices() {
    ExtremityTriggerCalibration::Devices d;
    // The configured camera at the configured size, so the points are in the main camera's pixels.
    Config config;
    d.camera = open_frame_source(static_cast<int>(config.get_data("general/camera/camera_nr").as_int()));
    d.camera->set(cv::CAP_PROP_FRAME_WIDTH, config.get_data("general/camera/camera_w").as_float());
    d.camera->set(cv::CAP_PROP_FRAME_HEIGHT, config.get_data("general/camera/camera_h").as_float());
    d.pose = std::make_unique<TrackerDetector>();
    std::string why;
    // Asked once and copied into the callbacks, so showing, waiting and closing all agree on
    // whether there is a window.
    bool windows = can_show_windows(&why);
    if (!windows) std::cout << "The calibration window cannot be shown: " << why << std::endl;
    d.show = [windows](const std::string& window, const cv::Mat& image) {
        if (windows) cv::imshow(window, image);
    };
    // waitKey also lets HighGUI draw the window. Without one, a plain sleep keeps the same pace.
    d.wait_key = [windows](int ms) {
        if (windows)
            cv::waitKey(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    // A steady clock, so a change of the system time cannot stretch or skip the countdown.
    d.now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    d.close_windows = [windows] {
        if (windows) cv::destroyAllWindows();
    };
    return d;
}

}  // namespace

ExtremityTriggerCalibration::ExtremityTriggerCalibration() : ExtremityTriggerCalibration(real_devices()) {}

ExtremityTriggerCalibration::ExtremityTriggerCalibration(Devices devices) : _dev(std::move(devices)) {}

// Keeps the order of the list, which is the order of measurement. A name given twice stays at its
// first place and is measured once. Heads are counted so that the resting stage knows whether to
// record the nose.
void ExtremityTriggerCalibration::set_selected_triggers(const std::vector<std::string>& trigger_list) {
    _selected.clear();
    for (const std::string& name : trigger_list) {
        std::string landmark = Config().get_data("body_gestures/extremity_triggers/" + name + "/landmark").as_text();
        const std::string& display = display_name_of(landmark);
        auto same = std::find_if(_selected.begin(), _selected.end(), [&](const auto& e) { return e.first == name; });
        if (same != _selected.end())
            same->second = display;
        else
            _selected.emplace_back(name, display);
    }
    _headExtremityCount = 0;
    _extremity_trigger_names.clear();
    for (const auto& [name, display] : _selected) {
        _extremity_trigger_names.push_back(name);
        if (display == "Head") ++_headExtremityCount;
    }
}

const std::string& ExtremityTriggerCalibration::display_name(const std::string& trigger) const {
    for (const auto& [name, display] : _selected)
        if (name == trigger) return display;
    throw KeyError("'" + trigger + "'");
}

// Mirrors the picture left to right, as the sides in the landmark table expect. On false, frame is
// left as it was.
bool ExtremityTriggerCalibration::read(cv::Mat& frame) {
    cv::Mat image;
    if (!_dev.camera->read(image) || image.empty()) return false;
    cv::flip(image, frame, 1);
    return true;
}

std::optional<std::vector<cv::Point2d>> ExtremityTriggerCalibration::detect(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    auto points = _dev.pose->detect(rgb);
    // Fewer than 33 points count as no body, so the indexes used later are in range.
    if (points && points->size() < 33) return std::nullopt;
    return points;
}

void ExtremityTriggerCalibration::draw_circles(cv::Mat& image) const {
    for (const auto& [name, point] : _coordinates) cv::circle(image, point, 30, kRed, -1);
}

// A trigger measured again replaces its point in place, so each name has one entry and the order
// stays.
void ExtremityTriggerCalibration::store(const std::string& name, cv::Point point) {
    for (auto& [n, p] : _coordinates)
        if (n == name) {
            p = point;
            return;
        }
    _coordinates.emplace_back(name, point);
}

// Rounds count from 1 here, as round 0 is the resting stage: round 1 measures the first name.
void ExtremityTriggerCalibration::find_extremity_limb(const Landmarks& extremityLandmarks, int round) {
    const std::string& name = _extremity_trigger_names[round - 1];
    store(name, trunc_point(extremityLandmarks.at(display_name(name))));
}

// Keeps the farthest nose position so far, measured from the resting point. With rest at (320,
// 100), a nose at (320, 60) is 40 away and is kept; a later (320, 80) is only 20 away and is
// ignored. A frame without a body changes nothing.
cv::Point ExtremityTriggerCalibration::find_extremity_head(const cv::Mat& image, int frameHeight, int frameWidth) {
    auto points = detect(image);
    if (points) {
        cv::Point2d nose((*points)[nose_index()].x * frameWidth, (*points)[nose_index()].y * frameHeight);
        if (distance(nose, _idle_head_coordinates) >
            distance(cv::Point2d(_max_changed_coordinate), _idle_head_coordinates))
            _max_changed_coordinate = trunc_point(nose);
    }
    return _max_changed_coordinate;
}

// Get ready and resting both run at round 0, then each trigger takes one round. Two triggers give
// four passes, and the loop ends when round reaches 3.
void ExtremityTriggerCalibration::calibrate() {
    int TIMER = 3;
    double prev = _dev.now();
    bool getReadyFlag = true;
    int round = 0;
    const int stages = static_cast<int>(_extremity_trigger_names.size());

    while (round <= stages) {
        Stage stage = getReadyFlag ? Stage::GetReady : round == 0 ? Stage::Resting : Stage::Trigger;
        std::string trigger = stage == Stage::Trigger ? _extremity_trigger_names[round - 1] : "";
        bool head = stage == Stage::Trigger && display_name(trigger) == "Head";

        while (TIMER >= 0) {
            cv::Mat frame;
            // Ends only this countdown; the read after the loop decides whether the calibration
            // goes on.
            if (!read(frame)) {
                std::cout << "Cannot grab frame, camera may not be functioning." << std::endl;
                break;
            }
            // The detector sees the clean picture, before anything is drawn on it.
            if (head) find_extremity_head(frame, frame.rows, frame.cols);
            draw_circles(frame);
            if (stage == Stage::GetReady) {
                text(frame, "Get ready.", {25, 40}, 1.5, kYellow);
            } else if (stage == Stage::Resting) {
                text(frame, "Stay idle.", {25, 40}, 1.5, kYellow);
            } else if (head) {
                text(frame, "Head extremity: " + trigger, {25, 25}, 1, kYellow);
                text(frame, "Jump or move your head.", {25, 60}, 1, kYellow);
            } else {
                std::string limb = display_name(trigger);
                std::transform(limb.begin(), limb.end(), limb.begin(), [](unsigned char c) { return std::tolower(c); });
                text(frame, "Extremity: " + trigger, {25, 25}, 1, kYellow);
                text(frame, "Move your: " + limb, {25, 60}, 1, kYellow);
            }
            text(frame, std::to_string(TIMER), {270, 270}, 6, kYellow);
            _dev.show(kWindow, frame);
            _dev.wait_key(125);
            double cur = _dev.now();
            // Takes off one step at most for each frame, however long the frame took.
            if (cur - prev >= 1) {
                prev = cur;
                --TIMER;
            }
        }

        cv::Mat frame;
        // A new frame is measured, free of the countdown's text and circles.
        if (!read(frame)) break;
        auto points = detect(frame);
        // Without a body the calibration stops here, but points stored in earlier rounds still go
        // to the save below.
        if (!points) {
            _noLandmarkFlag = true;
            text(frame, "Landmark not detected.", {25, 25}, 0.8, kBlue);
            _dev.show(kWindow, frame);
            _dev.wait_key(2000);
            break;
        }
        // Keyed by display name, as that is how find_extremity_limb looks up its limb. Fractions
        // become pixels: x 0.25 in a frame 640 wide is 160.
        Landmarks extremityLandmarks;
        for (const ExtremityLandmark& e : kExtremityLandmarks)
            extremityLandmarks[display_name_of(e.name)] =
                cv::Point2d((*points)[e.index].x * frame.cols, (*points)[e.index].y * frame.rows);

        if (stage == Stage::GetReady) {
            getReadyFlag = false;
        } else if (stage == Stage::Resting) {
            // The farthest point starts at the resting one, so the first head trigger measures
            // from there.
            if (_headExtremityCount > 0) {
                _idle_head_coordinates = extremityLandmarks.at("Head");
                _max_changed_coordinate = trunc_point(_idle_head_coordinates);
            }
        } else if (head) {
            store(trigger, _max_changed_coordinate);
            // Back to rest, so that a second head trigger does not inherit the movement of this
            // one.
            _max_changed_coordinate = trunc_point(_idle_head_coordinates);
        } else {
            find_extremity_limb(extremityLandmarks, round);
        }
        draw_circles(frame);
        _dev.show(kWindow, frame);
        _dev.wait_key(2000);
        TIMER = 3;
        // Get ready leaves round at 0, so the next pass becomes the resting stage.
        if (stage != Stage::GetReady) ++round;
    }

    // A failed save is said on the console and on the closing screen, never passed off as done.
    bool saved = true;
    // Caught here so that the camera is still released and the closing screen shown.
    try {
        _update_config();
    } catch (const std::exception& e) {
        saved = false;
        std::cout << "The calibrated trigger coordinates were not saved: " << e.what() << std::endl;
    }
    _dev.camera->release();
    // One channel only, so the text takes just the first number of kBlue, 255, and shows white.
    cv::Mat end(480, 640, CV_8UC1, cv::Scalar(0));
    text(end, saved ? "Calibration ended." : "Calibration not saved.", {25, 25}, 1, kBlue);
    text(end, "Window will now close.", {25, 60}, 1, kBlue);
    _dev.show(kWindow, end);
    _dev.wait_key(2000);
    _dev.close_windows();
}

// Changes the measured coordinates in the editor first and saves once at the end. Exceptions pass
// to the caller; calibrate reports them.
void ExtremityTriggerCalibration::_update_config() {
    ConfigEditor& editor = Config().get_editor();
    for (const auto& [name, point] : _coordinates)
        editor.update("body_gestures/extremity_triggers/" + name + "/coordinates", Value::list({point.x, point.y}));
    editor.save();
}

}  // namespace zv
