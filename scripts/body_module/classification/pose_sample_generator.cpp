#include "scripts/body_module/classification/pose_sample_generator.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/core/errors.h"

// Only +, -, *, / and sqrt below (correctly rounded everywhere): the library's sin and cos may
// differ in the last bit between machines, and so would the files.
namespace zv::pose_samples {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameWidth = 640;

// splitmix64: small, seedable and the same everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Roughly normal with the given spread: the sum of four uniforms.
    double noise(double sigma) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += uniform(-0.5, 0.5);
        return sum * sigma * 1.7320508075688772;  // a sum of four has variance 1/3
    }

private:
    uint64_t state_;
};

uint64_t seed_of(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// sin and cos of an angle in degrees, by series after reduction to [-180, 180].
double wrap(double degrees) {
    while (degrees > 180) degrees -= 360;
    while (degrees < -180) degrees += 360;
    return degrees * kPi / 180;
}
double sin_deg(double degrees) {
    const double x = wrap(degrees), x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 14; ++n) {
        term = -term * x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
double cos_deg(double degrees) {
    const double x = wrap(degrees), x2 = x * x;
    double term = 1, sum = 1;
    for (int n = 1; n < 14; ++n) {
        term = -term * x2 / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

struct Vec {
    double x = 0, y = 0, z = 0;  // x to the frame's right, y down, z away from the camera
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }

// Direction of a limb segment: `abduction` degrees from hanging straight down, away from the
// body's middle on side `side` (+1: the frame's right); `flexion` degrees towards the camera.
Vec limb(double abduction, double flexion, double side) {
    return {side * sin_deg(abduction) * cos_deg(flexion), cos_deg(abduction) * cos_deg(flexion), -sin_deg(flexion)};
}

// Joint angles of one class, degrees. Index 0 is the tracker's "left_*" side: the user's right,
// on the frame's right in the mirrored picture.
struct Angles {
    double upper_arm[2][2];  // [side] {abduction, flexion}
    double forearm[2][2];
    double thigh[2][2];
    double shin[2][2];
    double torso_flexion = 0;  // leaning towards the camera
    double jitter = 5;         // spread of every angle, degrees
};

struct ClassDef {
    const char* mode;
    const char* name;
    Angles angles;
};

// clang-format off
const ClassDef kClasses[] = {
    // Standing relaxed: arms a little away from the body, feet apart.
    {"no_equipment", "idle",
     {{{12, 3}, {12, 3}}, {{10, 8}, {10, 8}}, {{6, 0}, {6, 0}}, {{4, 0}, {4, 0}}, 0, 4}},
    // Marching on the spot: the user's own left knee (the tracker's right) up, the other arm forward.
    {"no_equipment", "walking_left",
     {{{8, 35}, {8, -20}}, {{6, 70}, {6, -5}}, {{4, 0}, {4, 70}}, {{3, 0}, {2, -5}}, 0, 7}},
    {"no_equipment", "walking_right",
     {{{8, -20}, {8, 35}}, {{6, -5}, {6, 70}}, {{4, 70}, {4, 0}}, {{2, -5}, {3, 0}}, 0, 7}},
    // Squatting, arms held forward.
    {"no_equipment", "squat_down",
     {{{6, 85}, {6, 85}}, {{5, 90}, {5, 90}}, {{18, 80}, {18, 80}}, {{8, -25}, {8, -25}}, 30, 6}},
    {"no_equipment", "squat_up",
     {{{6, 80}, {6, 80}}, {{5, 85}, {5, 85}}, {{7, 0}, {7, 0}}, {{4, 0}, {4, 0}}, 0, 5}},
    {"no_equipment", "jumping_jack_open",
     {{{150, 5}, {150, 5}}, {{165, 5}, {165, 5}}, {{22, 0}, {22, 0}}, {{22, 0}, {22, 0}}, 0, 7}},
    {"no_equipment", "jumping_jack_closed",
     {{{3, 0}, {3, 0}}, {{2, 0}, {2, 0}}, {{1, 0}, {1, 0}}, {{0, 0}, {0, 0}}, 0, 3}},
    {"equipment", "idle",
     {{{14, 3}, {14, 3}}, {{10, 8}, {10, 8}}, {{6, 0}, {6, 0}}, {{4, 0}, {4, 0}}, 0, 4}},
    // The embedding sees elbows, not wrists: a curl brings the tucked elbows forward and up.
    {"equipment", "bicep_curl_up",
     {{{4, 50}, {4, 50}}, {{4, 150}, {4, 150}}, {{5, 0}, {5, 0}}, {{3, 0}, {3, 0}}, 0, 5}},
    {"equipment", "bicep_curl_down",
     {{{2, 4}, {2, 4}}, {{2, 10}, {2, 10}}, {{5, 0}, {5, 0}}, {{3, 0}, {3, 0}}, 0, 3}},
    {"equipment", "shoulder_press_up",
     {{{160, 5}, {160, 5}}, {{175, 5}, {175, 5}}, {{6, 0}, {6, 0}}, {{4, 0}, {4, 0}}, 0, 6}},
    {"equipment", "shoulder_press_down",
     {{{85, 10}, {85, 10}}, {{175, 10}, {175, 10}}, {{6, 0}, {6, 0}}, {{4, 0}, {4, 0}}, 0, 6}},
};
// clang-format on

// Body proportions in body heights (ankle to top of head).
struct Body {
    double hip_half = 0.085, shoulder_half = 0.12, torso = 0.30, neck = 0.12;
    double upper_arm = 0.17, forearm = 0.15, hand = 0.08, thigh = 0.245, shin = 0.245;
    double heel = 0.04, foot = 0.13, face = 1.0;
};

Body vary(Body b, Random& r) {
    for (double* part : {&b.hip_half, &b.shoulder_half, &b.torso, &b.neck, &b.upper_arm, &b.forearm, &b.hand,
                         &b.thigh, &b.shin, &b.heel, &b.foot, &b.face})
        *part *= r.uniform(0.92, 1.08);
    return b;
}

using Points = std::array<Vec, 33>;

int at(const char* name) { return pose_landmark_index(name); }

// The 33 points around the hip centre, before turning, placing and scaling.
Points pose(const Angles& base, const Body& b, Random& r) {
    auto jittered = [&](double angle) { return angle + r.uniform(-base.jitter, base.jitter); };
    Points p{};
    const double lean = jittered(base.torso_flexion), sway = r.uniform(-3, 3);
    const Vec up = limb(180 + sway, lean, 1);  // from the hips to the shoulders
    const Vec shoulders = up * b.torso;
    for (int s = 0; s < 2; ++s) {
        const std::string side = s == 0 ? "left" : "right";
        const double dir = s == 0 ? 1 : -1;
        auto set = [&](const std::string& name, Vec v) { p[at((side + "_" + name).c_str())] = v; };
        const Vec hip{dir * b.hip_half, 0, 0};
        const Vec shoulder = shoulders + Vec{dir * b.shoulder_half, 0, 0};
        const Vec elbow = shoulder + limb(jittered(base.upper_arm[s][0]), jittered(base.upper_arm[s][1]), dir) * b.upper_arm;
        const Vec fore = limb(jittered(base.forearm[s][0]), jittered(base.forearm[s][1]), dir);
        const Vec wrist = elbow + fore * b.forearm;
        const Vec knee = hip + limb(jittered(base.thigh[s][0]), jittered(base.thigh[s][1]), dir) * b.thigh;
        const Vec ankle = knee + limb(jittered(base.shin[s][0]), jittered(base.shin[s][1]), dir) * b.shin;
        set("hip", hip);
        set("shoulder", shoulder);
        set("elbow", elbow);
        set("wrist", wrist);
        // The hand goes on along the forearm, the thumb towards the body's middle.
        set("index", wrist + fore * b.hand);
        set("pinky", wrist + fore * (b.hand * 0.8) + Vec{dir * 0.015, 0, 0.01});
        set("thumb", wrist + fore * (b.hand * 0.5) + Vec{-dir * 0.02, 0, -0.01});
        set("knee", knee);
        set("ankle", ankle);
        set("heel", ankle + Vec{0, 0.025, b.heel});
        set("foot_index", ankle + Vec{dir * 0.02, 0.04, -b.foot});
    }
    // The face looks at the camera, a little above and in front of the shoulders' middle.
    const Vec nose = shoulders + up * b.neck + Vec{0, 0, -0.05};
    const double f = b.face;
    p[at("nose")] = nose;
    for (int s = 0; s < 2; ++s) {
        const std::string side = s == 0 ? "left" : "right";
        const double dir = s == 0 ? 1 : -1;
        p[at((side + "_eye_inner").c_str())] = nose + Vec{dir * 0.012 * f, -0.025 * f, 0.01};
        p[at((side + "_eye").c_str())] = nose + Vec{dir * 0.022 * f, -0.026 * f, 0.012};
        p[at((side + "_eye_outer").c_str())] = nose + Vec{dir * 0.032 * f, -0.025 * f, 0.015};
        p[at((side + "_ear").c_str())] = nose + Vec{dir * 0.065 * f, -0.012 * f, 0.06};
    }
    // "mouth_left" is on the tracker's left side too.
    p[at("mouth_left")] = nose + Vec{0.022 * f, 0.03 * f, 0.01};
    p[at("mouth_right")] = nose + Vec{-0.022 * f, 0.03 * f, 0.01};
    return p;
}

// Turns the body about the vertical by `yaw` and in the picture by `roll`, then scales it to
// `height` pixels around the hip centre at `hips`. z stays relative to the hips, in frame widths.
Points project(const Points& body, double yaw, double roll, double height, Vec hips, Random& r) {
    Points out{};
    const double cy = cos_deg(yaw), sy = sin_deg(yaw), cr = cos_deg(roll), sr = sin_deg(roll);
    for (size_t i = 0; i < body.size(); ++i) {
        const Vec v = body[i];
        const Vec turned{v.x * cy + v.z * sy, v.y, -v.x * sy + v.z * cy};
        const Vec rolled{turned.x * cr - turned.y * sr, turned.x * sr + turned.y * cr, turned.z};
        out[i] = {hips.x + rolled.x * height + r.noise(1.5), hips.y + rolled.y * height + r.noise(1.5),
                  rolled.z * height / kFrameWidth + r.noise(0.01)};
    }
    return out;
}

void append_float(std::string& out, double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), static_cast<float>(value));
    out.append(buffer, end);
}

std::string sample_rows(const ClassDef& def) {
    Random r(seed_of(std::string(def.mode) + "/" + def.name));
    std::string out;
    for (int n = 0; n < SAMPLES_PER_CLASS; ++n) {
        const Body body = vary(Body{}, r);
        const Points points = pose(def.angles, body, r);
        const double height = r.uniform(260, 400);
        const Vec hips{r.uniform(220, 420), r.uniform(220, 280), 0};
        const Points placed = project(points, r.uniform(-12, 12), r.uniform(-3, 3), height, hips, r);
        out += def.name;
        out += n < 10 ? "_0" : "_";
        out += std::to_string(n);
        for (const Vec& v : placed) {
            for (double c : {v.x, v.y, v.z}) {
                out += ',';
                append_float(out, c);
            }
        }
        out += '\n';
    }
    return out;
}

}  // namespace

std::vector<SampleFile> generate() {
    std::vector<SampleFile> files;
    for (const ClassDef& def : kClasses) files.push_back({def.mode, def.name, sample_rows(def)});
    return files;
}

int write(const std::filesystem::path& body_folder) {
    int written = 0;
    for (const SampleFile& file : generate()) {
        const std::filesystem::path folder = body_folder / file.mode;
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / (file.class_name + ".csv");
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::ostringstream held;
            held << old.rdbuf();
            if (held.str() == file.content) continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.content;
        out.close();
        if (!out) throw RuntimeError({"Could not write the pose samples ", path.string()});
        ++written;
    }
    return written;
}

}  // namespace zv::pose_samples
