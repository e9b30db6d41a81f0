#pragma once
// Gaze to screen: intersects the line of sight from the 3D nose along the gaze direction with
// the camera plane, corrects the point with calibrated coefficients and returns it as fractions
// of the primary screen's width and height (values outside 0..1 lie beside the screen).
#include <utility>
#include <vector>

#include "scripts/tools/config.h"

namespace zv {

class gaze2screen {
public:
    using Vec3 = std::vector<double>;

    // Reads every coefficient from the settings and the primary screen's size from the system.
    explicit gaze2screen(const Settings& settings);
    // Same, with the screen size given.
    gaze2screen(const Settings& settings, int monitor_width, int monitor_height);
    // The same from the shared settings as they are now.
    explicit gaze2screen(const Config&) : gaze2screen(Settings::current()) {}
    gaze2screen(const Config&, int monitor_width, int monitor_height)
        : gaze2screen(Settings::current(), monitor_width, monitor_height) {}

    // Gaze vector first, nose position (distance, x, y) second.
    std::pair<double, double> get_coor(const Vec3& gaze_vector, const Vec3& nose_3d) const;

    Vec3 nose_process(const Vec3& nose_3d) const;
    Vec3 gaze_process(const Vec3& gaze_vector) const;
    // Nose first, gaze second (both processed).
    std::pair<double, double> point2screen(const Vec3& nose_3d, const Vec3& gaze_vector) const;
    std::pair<double, double> convert2screen(double x, double y) const;
    std::pair<double, double> convert2pixel(double xs, double ys) const;
    std::pair<double, double> xy2screen_percent(double x, double y) const;

    double screen_h, screen_w, camera_h;
    double monitor_width = 0, monitor_height = 0;
    double distance_bias, ys_calibrate, y_coefficient, y_x_coefficient;
    double x_l_coefficient, x_r_coefficient, x_bias, x_r_y_coefficient;

private:
    void read_head(const Settings& settings);
    void read_tail(const Settings& settings);
};

}  // namespace zv
