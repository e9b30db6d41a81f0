#pragma once
// A synthetic person for the body tests: a skeleton of average adult proportions, posed by joint
// angles, standing on the floor and filmed by a pinhole webcam, reported as the pose tracker
// reports a body (fractions of a 640 x 480 mirrored frame, depth from the hips in frame widths)
// with a tracker's jitter and bias. It shares nothing with the pose-sample generator.
#include <random>
#include <vector>

#include "scripts/body_module/pose_tracker.h"

namespace zv::test {

// Direction of a limb segment, degrees: `abduction` from hanging straight down, away from the
// body's middle (negative: across it); `flexion` towards the camera (negative: backwards).
struct Limb {
    double abduction = 0, flexion = 0;
};

struct Side {
    Limb upper_arm, forearm, thigh, shin;
};

// Joint angles of one instant. sides[0] is the user's right side (on the right of the mirrored
// frame, the tracker's "left_*" points), sides[1] the user's left.
struct Posture {
    Side sides[2];
    double lean = 0;  // the torso towards the camera, degrees
};

// `a` turned into `b` by the fraction `w` (0: a, 1: b), angle by angle.
Posture blend(const Posture& a, const Posture& b, double w);

// Lengths in metres.
struct Person {
    double height = 1.72;
    double shoulder_half = 0.2, hip_half = 0.085, torso = 0.5, neck = 0.25;
    double upper_arm = 0.32, forearm = 0.25, hand = 0.17, thigh = 0.42, shin = 0.43, ankle = 0.07;
    double foot = 0.26, face = 1.0;
};
// Proportions of adult anthropometric tables, each part varied by a few percent.
Person random_person(std::mt19937& rng);

struct Webcam {
    double height = 1.1;   // above the floor, metres; it is tilted to aim at the body's middle
    double turn = 0;       // the person turned away from facing it, degrees (positive: to the frame's left)
    double roll = 0;       // the picture turned, degrees
    double fov = 65;       // horizontal field of view, degrees
    double fill = 0.8;     // share of the frame's height the standing person fills
};

// Films one person with one webcam. The distance is set once, from the person standing.
class Filming {
public:
    Filming(const Person& person, const Webcam& webcam, std::mt19937& rng);
    // The 33 points of `posture`, with fresh jitter.
    std::vector<PoseLandmark> frame(const Posture& posture);

private:
    struct Vec {
        double x = 0, y = 0, z = 0;
    };
    std::vector<Vec> body(const Posture& posture) const;  // metres, y up, feet on the floor

    Person person_;
    Webcam webcam_;
    std::mt19937& rng_;
    double focal_ = 0, distance_ = 0;
    std::vector<Vec> bias_;  // per point: the tracker's steady offset (pixels, pixels, widths)
};

}  // namespace zv::test
