/*
 * Projects a gaze onto the screen in a chain run by get_coor: reorder the nose, flip the gaze,
 * intersect with the plane z = 0, correct the point, move the origin to the screen, scale to
 * pixels and divide back to fractions. The steps depend on each other's axes and units, so a
 * change in one must be matched in the next. The settings are read at construction only.
 */
#include "scripts/eye_module/eye_calculation.h"

#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/platform/os.h"

namespace zv {

namespace {

double number(const Settings& settings, const char* key) {
    return settings.number(std::string("modules/eye/") + key);
}

// Further components are allowed and ignored.
void need_three(const gaze2screen::Vec3& v, const char* what) {
    if (v.size() < 3) throw ValueError(std::string(what) + " needs three components");
}

}  // namespace

void gaze2screen::read_head(const Settings& config) {
    screen_h = number(config, "screen_h");
    screen_w = number(config, "screen_w");
    camera_h = number(config, "camera_h");
}

void gaze2screen::read_tail(const Settings& config) {
    distance_bias = number(config, "distance_bias");
    ys_calibrate = number(config, "ys_calibrate");
    y_coefficient = number(config, "y_coefficient");
    y_x_coefficient = number(config, "y_x_coefficient");
    x_l_coefficient = number(config, "x_l_coefficient");
    x_r_coefficient = number(config, "x_r_coefficient");
    x_bias = number(config, "x_bias");
    x_r_y_coefficient = number(config, "x_r_y_coefficient");
}

gaze2screen::gaze2screen(const Settings& config) {
    read_head(config);
    const platform::Size size = platform::os().screen_size();
    monitor_width = size.width;
    monitor_height = size.height;
    read_tail(config);
}

gaze2screen::gaze2screen(const Settings& config, int width, int height) {
    read_head(config);
    monitor_width = width;
    monitor_height = height;
    read_tail(config);
}

gaze2screen::Vec3 gaze2screen::nose_process(const Vec3& n) const {
    need_three(n, "nose position");
    // Reorders (distance, x, y) to (x, y, distance), the axis order point2screen expects, and
    // takes the bias off the distance.
    return {n[1], n[2], n[0] - distance_bias};
}

gaze2screen::Vec3 gaze2screen::gaze_process(const Vec3& g) const {
    need_three(g, "gaze vector");
    return {g[0], g[1], -g[2]};
}

std::pair<double, double> gaze2screen::point2screen(const Vec3& n, const Vec3& g) const {
    need_three(n, "nose position");
    need_three(g, "gaze vector");
    // The step along the gaze at which z becomes 0; g[2] must not be zero. Nose (1, 2, 10) and
    // gaze (0.1, 0, -0.5) give t = 20 and the point (3, 2).
    const double t = (0 - n[2]) / g[2];
    const double x = n[0] + t * g[0];
    const double y = n[1] + t * g[1];
    // The sign of the uncorrected x picks the side's coefficient, and only the negative side has a
    // term in x * y. Both formulas give x_bias at x = 0, so the halves meet without a jump.
    const double xc = x >= 0 ? x * x_l_coefficient + x_bias
                             : x * x_r_coefficient + x_bias + x_r_y_coefficient * x * y;
    // Uses the corrected xc, so it has to follow the line above.
    const double yc = y * y_coefficient + y_x_coefficient * std::abs(xc) * y;
    return {xc, yc};
}

std::pair<double, double> gaze2screen::convert2screen(double x, double y) const {
    // Mirrors x and moves its zero from the middle of the screen to the edge: with screen_w 60, x
    // = 10 becomes 20 and x = 30 becomes 0.
    return {-x + screen_w / 2, -y - camera_h + ys_calibrate};
}

std::pair<double, double> gaze2screen::convert2pixel(double xs, double ys) const {
    return {xs / screen_w * monitor_width, ys / screen_h * monitor_height};
}

std::pair<double, double> gaze2screen::xy2screen_percent(double x, double y) const {
    // Undoes the monitor factor of convert2pixel: 20 of 60 on 1920 pixels is 640, and 640 / 1920
    // is again a third.
    return {x / monitor_width, y / monitor_height};
}

// Takes the gaze first, whereas point2screen takes the nose first; both are Vec3, so a mix-up
// compiles.
std::pair<double, double> gaze2screen::get_coor(const Vec3& gaze_vector, const Vec3& nose_3d) const {
    const Vec3 nose = nose_process(nose_3d);
    const Vec3 gaze = gaze_process(gaze_vector);
    auto [x, y] = point2screen(nose, gaze);
    auto [xs, ys] = convert2screen(x, y);
    auto [xp, yp] = convert2pixel(xs, ys);
    return xy2screen_percent(xp, yp);
}

}  // namespace zv
