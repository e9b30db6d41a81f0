/*
 * Simulates a pose detector watching a person: joint angles go in and image landmarks come out.
 * random_person() draws body measures, a Filming fixes the camera and a lasting error for each
 * landmark, and frame() then turns one posture into one set of landmarks. For that, body() places
 * the joints in space, and frame() turns them, projects them through a pinhole camera and adds
 * fresh noise. In body space x points to the person's left, y up and z to the front.
 */
#include "tests/support/moving_body.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "scripts/body_module/body_landmark_detector.h"

namespace zv::test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWidth = 640, kHeight = 480;

double rad(double degrees) { return degrees * kPi / 180; }

// Linear in both angles: from 10 to 50 degrees, w = 0.25 gives 20. Weights outside 0 to 1 are not
// clamped and extrapolate.
Limb blend(const Limb& a, const Limb& b, double w) {
    return {a.abduction + (b.abduction - a.abduction) * w, a.flexion + (b.flexion - a.flexion) * w};
}

}  // namespace

Posture blend(const Posture& a, const Posture& b, double w) {
    Posture out;
    for (int s = 0; s < 2; ++s) {
        out.sides[s].upper_arm = blend(a.sides[s].upper_arm, b.sides[s].upper_arm, w);
        out.sides[s].forearm = blend(a.sides[s].forearm, b.sides[s].forearm, w);
        out.sides[s].thigh = blend(a.sides[s].thigh, b.sides[s].thigh, w);
        out.sides[s].shin = blend(a.sides[s].shin, b.sides[s].shin, w);
    }
    out.lean = a.lean + (b.lean - a.lean) * w;
    return out;
}

Person random_person(std::mt19937& rng) {
    // Lengths are shares of the height, most of them varied by up to 6 percent on their own: at
    // 1.8 a thigh is 0.441, give or take 0.026. The draws happen in the order written, so moving
    // or adding one changes the people a given seed yields.
    std::uniform_real_distribution<double> height(1.5, 1.95), part(0.94, 1.06);
    Person p;
    const double h = p.height = height(rng);
    p.shoulder_half = 0.115 * h * part(rng);
    p.hip_half = 0.075 * h * part(rng);
    p.torso = 0.288 * h * part(rng);
    p.neck = 0.115 * h * part(rng);
    p.upper_arm = 0.186 * h * part(rng);
    p.forearm = 0.146 * h * part(rng);
    p.hand = 0.108 * h * part(rng);
    p.thigh = 0.245 * h * part(rng);
    p.shin = 0.246 * h * part(rng);
    p.ankle = 0.039 * h;
    p.foot = 0.152 * h * part(rng);
    p.face = part(rng);
    return p;
}

Filming::Filming(const Person& person, const Webcam& webcam, std::mt19937& rng)
    : person_(person), webcam_(webcam), rng_(rng) {
    // Half the picture width over the tangent of half the horizontal view angle: 60 degrees gives
    // 320 / 0.577 = 554 pixels. The distance then makes the person's height span about `fill` of
    // the picture: at 1.8 and a fill of 0.8, 554 * 1.8 / 384 is about 2.6.
    focal_ = kWidth / 2 / std::tan(rad(webcam.fov) / 2);
    distance_ = focal_ * person.height / (webcam.fill * kHeight);
    const double body_pixels = webcam.fill * kHeight;
    std::normal_distribution<double> xy(0, 0.008 * body_pixels), z(0, 0.03);
    // Drawn once, so this error stays the same through the frames of one Filming, unlike the
    // jitter in frame().
    for (size_t i = 0; i < kPoseLandmarkNames.size(); ++i) bias_.push_back({xy(rng_), xy(rng_), z(rng_)});
}

std::vector<Filming::Vec> Filming::body(const Posture& posture) const {
    const Person& p = person_;
    std::vector<Vec> v(kPoseLandmarkNames.size());
    auto add = [](Vec a, Vec b, double k = 1) { return Vec{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; };
    auto set = [&](const std::string& name, Vec at) { v[static_cast<size_t>(pose_landmark_index(name))] = at; };
    auto direction = [](const Limb& l, double side) {
        // Gives a vector of length 1. Zero angles point straight down, 90 degrees of abduction
        // straight out to the side, and 90 of flexion straight forward. The angles are measured
        // from the vertical and not from the parent limb, so a forearm keeps its direction when
        // the upper arm's angles change.
        const double a = rad(l.abduction), f = rad(l.flexion);
        return Vec{side * std::sin(a) * std::cos(f), -std::cos(a) * std::cos(f), std::sin(f)};
    };
    const double lean = rad(posture.lean);
    // Lean tilts the trunk and head about the hips; it moves the shoulders but does not turn the
    // arms.
    const Vec up{0, std::cos(lean), std::sin(lean)}, front{0, -std::sin(lean), std::cos(lean)};
    const Vec shoulders = add({}, up, p.torso);
    for (int s = 0; s < 2; ++s) {
        const double side = s == 0 ? 1 : -1;
        const std::string name = s == 0 ? "left_" : "right_";
        const Side& joints = posture.sides[s];
        const Vec hip{side * p.hip_half, 0, 0};
        const Vec shoulder = add(shoulders, {side * p.shoulder_half, 0, 0});
        const Vec elbow = add(shoulder, direction(joints.upper_arm, side), p.upper_arm);
        const Vec fore = direction(joints.forearm, side);
        const Vec wrist = add(elbow, fore, p.forearm);
        const Vec knee = add(hip, direction(joints.thigh, side), p.thigh);
        const Vec ankle = add(knee, direction(joints.shin, side), p.shin);
        set(name + "hip", hip);
        set(name + "shoulder", shoulder);
        set(name + "elbow", elbow);
        set(name + "wrist", wrist);
        set(name + "index", add(add(wrist, fore, p.hand * 0.75), {0, 0, 0.01}));
        set(name + "pinky", add(add(wrist, fore, p.hand * 0.65), {side * 0.02, 0, -0.01}));
        set(name + "thumb", add(add(wrist, fore, p.hand * 0.35), {-side * 0.03, 0, 0.02}));
        set(name + "knee", knee);
        set(name + "ankle", ankle);
        set(name + "heel", add(ankle, {0, -p.ankle * 0.8, -0.06}));
        set(name + "foot_index", add(ankle, {side * 0.04, -p.ankle, p.foot * 0.72}));
    }
    const double f = p.face * p.height;
    const Vec nose = add(add(shoulders, up, p.neck), front, 0.055 * f);
    set("nose", nose);
    for (int s = 0; s < 2; ++s) {
        const double side = s == 0 ? 1 : -1;
        const std::string name = s == 0 ? "left_" : "right_";
        // Offsets are shares of the scaled height, counted from the nose: outwards, up, and
        // towards the back of the head, the last two along the leaning axes.
        auto face_point = [&](double across, double above, double behind) {
            return add(add(add(nose, {side * across * f, 0, 0}), up, above * f), front, -behind * f);
        };
        set(name + "eye_inner", face_point(0.012, 0.022, 0.012));
        set(name + "eye", face_point(0.022, 0.023, 0.014));
        set(name + "eye_outer", face_point(0.032, 0.022, 0.018));
        set(name + "ear", face_point(0.046, 0.01, 0.05));
    }
    set("mouth_left", add(add(nose, {0.015 * f, 0, 0}), up, -0.025 * f));
    set("mouth_right", add(add(nose, {-0.015 * f, 0, 0}), up, -0.025 * f));

    // Stand on the floor: the lowest heel or toe at height 0.
    double floor = 1e9;
    for (const char* foot : {"left_heel", "right_heel", "left_foot_index", "right_foot_index"})
        floor = std::min(floor, v[static_cast<size_t>(pose_landmark_index(foot))].y);
    // The hips were the origin, so with the lowest foot point at -0.95 every point rises by 0.95.
    // Bending both legs therefore lowers the hips instead of lifting the feet.
    const double hips_height = -floor;
    for (Vec& point : v) point.y += hips_height;
    return v;
}

std::vector<PoseLandmark> Filming::frame(const Posture& posture) {
    const std::vector<Vec> points = body(posture);
    const size_t left_hip = static_cast<size_t>(pose_landmark_index("left_hip"));
    const size_t right_hip = static_cast<size_t>(pose_landmark_index("right_hip"));
    // The person turns about the vertical through the hips' middle.
    const Vec hips{(points[left_hip].x + points[right_hip].x) / 2, (points[left_hip].y + points[right_hip].y) / 2,
                   (points[left_hip].z + points[right_hip].z) / 2};
    const double ct = std::cos(rad(webcam_.turn)), st = std::sin(rad(webcam_.turn));
    // The camera in front of the person, aimed at the middle of the standing body.
    const Vec camera{0, webcam_.height, distance_};
    Vec forward{0, person_.height / 2 - webcam_.height, -distance_};
    const double length = std::sqrt(forward.y * forward.y + forward.z * forward.z);
    forward = {0, forward.y / length, forward.z / length};
    const Vec right{1, 0, 0};
    const Vec camera_up{0, -forward.z, forward.y};  // right x forward, turned upwards
    auto project = [&](const Vec& world, double& depth) {
        const Vec d{world.x - camera.x, world.y - camera.y, world.z - camera.z};
        // Depth is measured along the viewing direction, not as the straight distance to the
        // camera. It must be above zero, as both image coordinates are divided by it.
        depth = d.x * forward.x + d.y * forward.y + d.z * forward.z;
        const double x = focal_ * (d.x * right.x) / depth;
        // Negated because image rows grow downwards.
        const double y = -focal_ * (d.x * camera_up.x + d.y * camera_up.y + d.z * camera_up.z) / depth;
        const double cr = std::cos(rad(webcam_.roll)), sr = std::sin(rad(webcam_.roll));
        return std::pair{kWidth / 2 + x * cr - y * sr, kHeight / 2 + x * sr + y * cr};
    };
    double hip_depth = 0;
    // Called only for the depth. The hips' middle lies on the turning axis, so this depth holds
    // for any turn.
    project(hips, hip_depth);
    const double body_pixels = webcam_.fill * kHeight;
    std::normal_distribution<double> xy(0, 0.004 * body_pixels), z(0, 0.015);
    std::vector<PoseLandmark> out(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec rel{points[i].x - hips.x, points[i].y, points[i].z - hips.z};
        // A positive turn brings the person's left side towards the camera.
        const Vec turned{hips.x + rel.x * ct - rel.z * st, rel.y, hips.z + rel.x * st + rel.z * ct};
        double depth = 0;
        const auto [px, py] = project(turned, depth);
        out[i].x = static_cast<float>((px + bias_[i].x + xy(rng_)) / kWidth);
        out[i].y = static_cast<float>((py + bias_[i].y + xy(rng_)) / kHeight);
        // Depth relative to the hips, as a share of the picture width at the hips' scale, negative
        // for nearer points. With a focal length of 554, a point 0.3 nearer than hips at 2.6 gets
        // about -0.1 before noise.
        out[i].z = static_cast<float>((depth - hip_depth) * focal_ / hip_depth / kWidth + bias_[i].z + z(rng_));
        // Hidden points and points outside the picture get this value too, and their coordinates
        // are not clipped to 0 to 1.
        out[i].visibility = 0.95f;
    }
    return out;
}

}  // namespace zv::test
