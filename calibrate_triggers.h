#pragma once
// Start-up calibration of the body's extremity triggers: with a countdown on a camera window, it
// measures where the user puts each selected trigger's limb (for the head: the farthest the nose
// moved from its resting point) and saves the points into config.json.
#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripts/tools/camera.h"

namespace zv {

// The body detector the calibration runs on a frame (RGB): the 33 pose landmarks as fractions
// of the frame, or nothing when no body is in view.
class CalibrationPoseDetector {
public:
    virtual ~CalibrationPoseDetector() = default;
    virtual std::optional<std::vector<cv::Point2d>> detect(const cv::Mat& rgb) = 0;
};

class ExtremityTriggerCalibration {
public:
    // What the calibration touches besides the configuration.
    struct Devices {
        std::unique_ptr<FrameSource> camera;
        std::unique_ptr<CalibrationPoseDetector> pose;
        std::function<void(const std::string& window, const cv::Mat& image)> show;
        // Waits up to `ms` for a key; the key is not examined.
        std::function<void(int ms)> wait_key;
        std::function<double()> now;  // seconds
        std::function<void()> close_windows;
    };

    // The configured camera at the configured size, the body tracker, HighGUI and the clock.
    ExtremityTriggerCalibration();
    explicit ExtremityTriggerCalibration(Devices devices);

    void set_selected_triggers(const std::vector<std::string>& trigger_list);
    void calibrate();
    void _update_config();
    const std::vector<std::pair<std::string, cv::Point>>& coordinates_dict() const { return _coordinates; }
    const std::vector<std::string>& extremity_trigger_names() const { return _extremity_trigger_names; }

private:
    using Landmarks = std::map<std::string, cv::Point2d>;
    enum class Stage { GetReady, Resting, Trigger };

    void find_extremity_limb(const Landmarks& extremityLandmarks, int round);
    cv::Point find_extremity_head(const cv::Mat& image, int frameHeight, int frameWidth);
    std::optional<std::vector<cv::Point2d>> detect(const cv::Mat& bgr);
    bool read(cv::Mat& frame);
    void draw_circles(cv::Mat& image) const;
    void store(const std::string& name, cv::Point point);
    const std::string& display_name(const std::string& trigger) const;

    Devices _dev;
    std::vector<std::pair<std::string, std::string>> _selected;  // trigger -> display name
    std::vector<std::string> _extremity_trigger_names;
    int _headExtremityCount = 0;
    std::vector<std::pair<std::string, cv::Point>> _coordinates;  // in order of measurement
    cv::Point2d _idle_head_coordinates;
    cv::Point _max_changed_coordinate;
    bool _noLandmarkFlag = false;
};

}  // namespace zv
