#include "scripts/body_module/classification/pose_sample_generator.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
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

struct Limb {
    double abduction = 0, flexion = 0;
};

// Joint angles of one sample, degrees. Index 0 is the tracker's "left_*" side: the user's right,
// on the frame's right in the mirrored picture.
struct Angles {
    Limb upper_arm[2], forearm[2], thigh[2], shin[2];
    double lean = 0;  // the torso towards the camera
};

// Ways of holding one arm: the ranges its two segments are drawn from.
struct ArmStyle {
    double upper[4];  // abduction from, to; flexion from, to
    double fore[4];
};

// clang-format off
const ArmStyle kHanging  {{ 0,  14,  -6,  10}, {  0,  14,   0,  30}};
const ArmStyle kOut      {{14,  32,  -6,  10}, { 10,  40,   0,  20}};
const ArmStyle kForward  {{ 0,  18,  62, 100}, {-10,  14,  62, 106}};
const ArmStyle kOnHips   {{30,  60, -25,   0}, {-82, -45, -35,  -5}};
const ArmStyle kCrossed  {{ 0,  25,  12,  45}, {-108, -72,  0,  32}};
const ArmStyle kClasped  {{ 4,  22,  10,  38}, {-72, -38,  28,  72}};
const ArmStyle kBent     {{ 2,  16, -12,  16}, {  0,  16,  58, 106}};
// A curl: the elbow stays at the side while the forearm comes up.
const ArmStyle kCurled   {{ 0,  16, -10,  24}, {-22,  22,  92, 162}};
const ArmStyle kOverhead {{130, 180, -10, 22}, {125, 192, -10,  22}};
const ArmStyle kPressUp  {{148, 180,  -5, 15}, {158, 190,  -5,  15}};
const ArmStyle kPressDown{{ 68, 102,   0, 22}, {155, 192,   0,  22}};
// clang-format on

class Posing {
public:
    explicit Posing(Random& r) : r_(r) {}

    Angles& angles() { return a_; }

    void arm(int side, const ArmStyle& style) {
        a_.upper_arm[side] = {r_.uniform(style.upper[0], style.upper[1]), r_.uniform(style.upper[2], style.upper[3])};
        a_.forearm[side] = {r_.uniform(style.fore[0], style.fore[1]), r_.uniform(style.fore[2], style.fore[3])};
    }
    // Both arms held the same way, each drawn on its own.
    void arms(const ArmStyle& style) {
        arm(0, style);
        arm(1, style);
    }
    // One of `styles` for both arms, or now and then one for each arm.
    void arms_of(std::initializer_list<const ArmStyle*> styles) {
        const size_t n = styles.size();
        const ArmStyle* const* list = styles.begin();
        const ArmStyle* first = list[pick(n)];
        arm(0, *first);
        arm(1, r_.uniform(0, 1) < 0.8 ? *first : *list[pick(n)]);
    }
    // Straight legs, the feet between together and wide apart (`out` degrees from hanging).
    void stand(double out_from = -8, double out_to = 16) {
        for (int s = 0; s < 2; ++s) {
            const double out = r_.uniform(out_from, out_to);
            a_.thigh[s] = {out + r_.uniform(-2, 2), r_.uniform(-4, 12)};
            a_.shin[s] = {out + r_.uniform(-2, 2), r_.uniform(-10, 3)};
        }
    }
    void lean(double from, double to) { a_.lean = r_.uniform(from, to); }
    size_t pick(size_t n) { return static_cast<size_t>(r_.uniform(0, static_cast<double>(n))) % n; }

private:
    Random& r_;
    Angles a_;
};

// Standing relaxed, however the arms are held, but never overhead; now and then partway into or
// out of a squat, both knees bent alike, which is no step.
void idle(Posing& p, Random& r) {
    p.arms_of({&kHanging, &kHanging, &kOut, &kForward, &kOnHips, &kCrossed, &kClasped});
    if (r.uniform(0, 1) < 0.25) {
        Angles& a = p.angles();
        const double bend = r.uniform(12, 40);
        for (int s = 0; s < 2; ++s) {
            const double out = r.uniform(-4, 12);
            a.thigh[s] = {out + r.uniform(0, 12), bend + r.uniform(-5, 5)};
            a.shin[s] = {out + r.uniform(-4, 6), -bend * r.uniform(0.2, 0.7)};
        }
        a.lean = bend * r.uniform(0.2, 0.7);
        return;
    }
    p.stand();
    p.lean(-6, 8);
}

// Marching on the spot with the knee of side `lifted` up (index 1 is the user's own left).
void walking(Posing& p, int lifted, Random& r) {
    p.stand(-5, 7);
    Angles& a = p.angles();
    // Low steps are the hard ones: more of them.
    const double low = r.uniform(0, 1), lower = r.uniform(0, 1);
    a.thigh[lifted] = {r.uniform(-8, 12), 42 + 56 * (low < lower ? low : lower)};
    a.shin[lifted] = {a.thigh[lifted].abduction + r.uniform(-6, 6), r.uniform(-30, 18)};
    const size_t style = p.pick(5);
    if (style == 0 || style == 1) {
        // The arm opposite the lifted knee swings forward, the other back.
        const int forward = 1 - lifted;
        a.upper_arm[forward] = {r.uniform(2, 18), r.uniform(8, 48)};
        a.forearm[forward] = {r.uniform(-15, 15), a.upper_arm[forward].flexion + r.uniform(15, 85)};
        a.upper_arm[lifted] = {r.uniform(2, 18), r.uniform(-35, 2)};
        a.forearm[lifted] = {r.uniform(-5, 15), r.uniform(-30, 40)};
    } else if (style == 2) {
        p.arms_of({&kHanging, &kOut});
    } else {
        p.arms(style == 3 ? kOnHips : kBent);
    }
    p.lean(-8, 12);
}

void squat_down(Posing& p, Random& r) {
    Angles& a = p.angles();
    const double depth = r.uniform(45, 108);
    for (int s = 0; s < 2; ++s) {
        const double out = r.uniform(-4, 12);
        a.thigh[s] = {out + r.uniform(0, 16), depth + r.uniform(-6, 6)};
        a.shin[s] = {out + r.uniform(-4, 8), -r.uniform(5, 42)};
    }
    // Arms forward for balance, or hanging, on the hips, crossed or clasped.
    const size_t style = p.pick(6);
    if (style < 2) {
        p.arms(kForward);
    } else if (style == 2) {
        p.arms({{0, 16, -6, 34}, {-10, 16, 0, 50}});  // hanging, swung a little forward
    } else {
        p.arms(style == 3 ? kOnHips : style == 4 ? kCrossed : kClasped);
    }
    p.lean(8, 52);
}

void one_class(const std::string& name, Posing& p, Random& r) {
    if (name == "idle") {
        idle(p, r);
    } else if (name == "walking_left") {
        walking(p, 1, r);
    } else if (name == "squat_down") {
        squat_down(p, r);
    } else if (name == "squat_up" || name == "jumping_jack_closed" || name == "bicep_curl_down") {
        // The standing end of each of these movements: standing, as far as a picture tells.
        if (name == "squat_up") {
            p.arms_of({&kHanging, &kForward});
        } else {
            p.arms(kHanging);
        }
        if (name == "jumping_jack_closed") {
            p.stand(-7, 1);
        } else {
            p.stand(-5, 8);
        }
        p.lean(-5, 6);
    } else if (name == "jumping_jack_open") {
        p.arms(kOverhead);
        p.stand(6, 19);
        p.lean(-5, 6);
    } else if (name == "bicep_curl_up") {
        // Both arms, or one while the other hangs (alternating curls).
        const size_t which = p.pick(4);
        p.arms(kCurled);
        if (which == 2) p.arm(0, kHanging);
        if (which == 3) p.arm(1, kHanging);
        p.stand(-5, 8);
        p.lean(-6, 8);
    } else if (name == "shoulder_press_up" || name == "shoulder_press_down") {
        p.arms(name == "shoulder_press_up" ? kPressUp : kPressDown);
        p.stand(-5, 8);
        p.lean(-5, 6);
    }
}

struct ClassDef {
    const char* mode;
    const char* name;
    int samples;
    const char* mirror_of = nullptr;  // a class of the same mode listed before, seen in a mirror
};

// The files, in this order. Classes that come in many shapes (idle with every way of holding the
// arms, walking and squats with theirs) get more samples, so that each shape is as dense as a
// class of one shape. The right steps are the left ones in a mirror: a knee lifted on one side is
// then exactly as near to any pose as the other knee is to the pose's mirror image, and neither
// side counts stray steps more often than the other.
const ClassDef kClasses[] = {
    {"no_equipment", "idle", 4 * SAMPLES_PER_CLASS},
    {"no_equipment", "walking_left", 2 * SAMPLES_PER_CLASS},
    {"no_equipment", "walking_right", 2 * SAMPLES_PER_CLASS, "walking_left"},
    {"no_equipment", "squat_down", 2 * SAMPLES_PER_CLASS},
    {"no_equipment", "squat_up", SAMPLES_PER_CLASS},
    {"no_equipment", "jumping_jack_open", SAMPLES_PER_CLASS},
    {"no_equipment", "jumping_jack_closed", SAMPLES_PER_CLASS},
    {"equipment", "idle", 3 * SAMPLES_PER_CLASS},
    {"equipment", "bicep_curl_up", 2 * SAMPLES_PER_CLASS},
    {"equipment", "bicep_curl_down", SAMPLES_PER_CLASS},
    {"equipment", "shoulder_press_up", SAMPLES_PER_CLASS},
    {"equipment", "shoulder_press_down", SAMPLES_PER_CLASS},
};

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
Points pose(const Angles& a, const Body& b, Random& r) {
    Points p{};
    const Vec up = limb(180 + r.uniform(-3, 3), a.lean, 1);  // from the hips to the shoulders
    const Vec shoulders = up * b.torso;
    for (int s = 0; s < 2; ++s) {
        const std::string side = s == 0 ? "left" : "right";
        const double dir = s == 0 ? 1 : -1;
        auto set = [&](const std::string& name, Vec v) { p[at((side + "_" + name).c_str())] = v; };
        auto segment = [&](const Limb& l) { return limb(l.abduction, l.flexion, dir); };
        const Vec hip{dir * b.hip_half, 0, 0};
        const Vec shoulder = shoulders + Vec{dir * b.shoulder_half, 0, 0};
        const Vec elbow = shoulder + segment(a.upper_arm[s]) * b.upper_arm;
        const Vec fore = segment(a.forearm[s]);
        const Vec wrist = elbow + fore * b.forearm;
        const Vec knee = hip + segment(a.thigh[s]) * b.thigh;
        const Vec ankle = knee + segment(a.shin[s]) * b.shin;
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

// Where the camera stands: `camera_height` above the floor and `distance` in front of the
// hips (both in body heights), aimed at the middle of a standing body; the body is turned about
// the vertical by `yaw`, the picture by `roll`. A standing body is about `height` pixels tall,
// its hip centre at `hips`.
struct View {
    double yaw, roll, camera_height, distance, height;
    Vec hips;
};

// Films the body as the pose tracker reports it: pixels, z relative to the hips in frame
// widths, with the tracker's jitter.
Points project(const Points& body, const View& v, Random& r) {
    const double cy = cos_deg(v.yaw), sy = sin_deg(v.yaw), cr = cos_deg(v.roll), sr = sin_deg(v.roll);
    // y grows downwards: the floor is under the lowest foot point.
    double floor = 0;
    for (const char* foot : {"left_heel", "right_heel", "left_foot_index", "right_foot_index"})
        if (body[at(foot)].y > floor) floor = body[at(foot)].y;
    const Vec camera{0, floor - v.camera_height, -v.distance};
    const double aim_y = floor - 0.5 - camera.y, length = std::sqrt(aim_y * aim_y + v.distance * v.distance);
    const Vec forward{0, aim_y / length, v.distance / length};
    const Vec down{0, forward.z, -forward.y};  // the picture's downward direction
    auto film = [&](const Vec& b, double& depth) {
        const Vec turned{b.x * cy + b.z * sy, b.y, -b.x * sy + b.z * cy};
        const Vec d{turned.x - camera.x, turned.y - camera.y, turned.z - camera.z};
        depth = d.y * forward.y + d.z * forward.z;
        return Vec{d.x / depth, (d.y * down.y + d.z * down.z) / depth, 0};
    };
    double hip_depth = 0;
    const Vec hips = film(Vec{}, hip_depth);
    const double scale = v.height * v.distance;
    Points out{};
    for (size_t i = 0; i < body.size(); ++i) {
        double depth = 0;
        const Vec seen = film(body[i], depth);
        const double x = (seen.x - hips.x) * scale, y = (seen.y - hips.y) * scale;
        out[i] = {v.hips.x + x * cr - y * sr + r.noise(2.5), v.hips.y + x * sr + y * cr + r.noise(2.5),
                  (depth - hip_depth) * scale / hip_depth / kFrameWidth + r.noise(0.02)};
    }
    return out;
}

void append_float(std::string& out, double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), static_cast<float>(value));
    out.append(buffer, end);
}

// Whether the picture shows what makes the class: a knee lifted or bent seen from high above
// can look like a straight leg, and such a sample would only blur the line to standing.
bool shows_its_class(const std::string& name, const Points& p) {
    auto y = [&](const char* point) { return p[at(point)].y; };
    const double hips = (y("left_hip") + y("right_hip")) / 2, shoulders = (y("left_shoulder") + y("right_shoulder")) / 2;
    const double torso = hips - shoulders;  // pixels, y grows downwards
    // Walking: one knee up, the other leg straight (not a squat seen from the side).
    if (name == "walking_left")
        return y("right_knee") < y("left_knee") - 0.12 * torso && y("left_knee") - hips > 0.55 * torso;
    if (name == "jumping_jack_open") return y("left_wrist") < shoulders && y("right_wrist") < shoulders;
    if (name == "bicep_curl_up")
        return y("left_wrist") < y("left_elbow") - 0.15 * torso || y("right_wrist") < y("right_elbow") - 0.15 * torso;
    return true;
}

std::vector<Points> sample_points(const ClassDef& def) {
    Random r(seed_of(std::string(def.mode) + "/" + def.name));
    std::vector<Points> out;
    for (int n = 0; n < def.samples; ++n) {
        Points placed;
        do {
            const Body body = vary(Body{}, r);
            Posing posing(r);
            one_class(def.name, posing, r);
            const Points points = pose(posing.angles(), body, r);
            View view{r.uniform(-40, 40), r.uniform(-4, 4), r.uniform(0.22, 1.15), r.uniform(1.2, 2.5),
                      r.uniform(260, 420), {r.uniform(220, 420), r.uniform(200, 280), 0}};
            placed = project(points, view, r);
        } while (!shows_its_class(def.name, placed));
        out.push_back(placed);
    }
    return out;
}

// The picture seen in a mirror: the body's sides swap.
Points mirrored(const Points& p) {
    Points out{};
    for (size_t i = 0; i < p.size(); ++i) {
        std::string name(kPoseLandmarkNames[i]);
        for (const auto& [from, to] : {std::pair{"left", "right"}, std::pair{"right", "left"}}) {
            const size_t at_side = name.find(from);
            if (at_side != std::string::npos) {
                name.replace(at_side, std::string(from).size(), to);
                break;
            }
        }
        out[static_cast<size_t>(at(name.c_str()))] = {kFrameWidth - p[i].x, p[i].y, p[i].z};
    }
    return out;
}

std::string sample_rows(const std::string& name, const std::vector<Points>& samples) {
    std::string out;
    for (size_t n = 0; n < samples.size(); ++n) {
        out += name;
        out += n < 10 ? "_0" : "_";
        out += std::to_string(n);
        for (const Vec& v : samples[n]) {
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
    std::map<std::string, std::vector<Points>> made;  // "<mode>/<class>" -> its samples
    for (const ClassDef& def : kClasses) {
        std::vector<Points>& samples = made[std::string(def.mode) + "/" + def.name];
        if (def.mirror_of) {
            for (const Points& p : made.at(std::string(def.mode) + "/" + def.mirror_of)) samples.push_back(mirrored(p));
        } else {
            samples = sample_points(def);
        }
        files.push_back({def.mode, def.name, sample_rows(def.name, samples)});
    }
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
