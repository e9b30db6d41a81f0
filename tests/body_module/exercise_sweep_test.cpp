// Synthetic people stand, squat, do jumping jacks, walk on the spot and curl in front of webcams
// at several heights and angles, with their arms and feet held in several ways. Their landmarks
// go through the real body detector, position, pose classifier (over the generated samples),
// smoother and body gestures into the exercise events of the shipped modes, on a clock of 30
// frames a second. The pose samples were tuned on two parts of the sweep; two more, with other
// people and, in one, other camera heights and angles, were not used for tuning. The test keeps
// floors on a few people drawn like the second held-out part; the disabled tests print each whole
// part's counts (run them with --gtest_also_run_disabled_tests).
#include <gtest/gtest.h>

#include <array>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/body_module/body_position.h"
#include "scripts/core/model.h"
#include "scripts/gesture_events/exercise_event.h"
#include "scripts/gesture_events/extremity_walking_event.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/gesture_editor.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/moving_body.h"
#include "tests/support/scripted_body.h"

namespace zv {
namespace {

using test::Limb;
using test::Posture;
using test::Side;

constexpr double kFps = 30;

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// ---- What the people do -------------------------------------------------------------------

enum class Activity { Stand, Squat, JumpingJack, Walk, Curl };

const char* name_of(Activity a) {
    switch (a) {
        case Activity::Stand: return "standing";
        case Activity::Squat: return "squat";
        case Activity::JumpingJack: return "jumping_jack";
        case Activity::Walk: return "walking";
        case Activity::Curl: return "bicep_curl";
    }
    return "";
}

struct Variation {
    std::string arms, feet;
    double camera_height = 1, turn = 0;
    double knee = 60;  // walking: how high the thighs come, degrees from hanging
};

// One arm held in a named way. Angles are drawn anew for each person.
Side arm(const std::string& style, std::mt19937& rng) {
    Side s;
    auto limb = [&](double a0, double a1, double f0, double f1) {
        return Limb{uniform(rng, a0, a1), uniform(rng, f0, f1)};
    };
    if (style == "hanging") {
        s.upper_arm = limb(3, 12, -4, 8);
        s.forearm = limb(0, 10, 5, 25);
    } else if (style == "forward") {
        s.upper_arm = limb(3, 15, 70, 95);
        s.forearm = limb(-5, 10, 75, 100);
    } else if (style == "hips") {
        s.upper_arm = limb(35, 55, -20, -5);
        s.forearm = limb(-75, -50, -30, -10);
    } else if (style == "crossed") {
        s.upper_arm = limb(5, 20, 20, 40);
        s.forearm = limb(-100, -80, 5, 25);
    } else if (style == "bent") {  // elbows bent at the sides, as runners hold them
        s.upper_arm = limb(5, 15, -5, 10);
        s.forearm = limb(0, 15, 70, 100);
    } else if (style == "out") {
        s.upper_arm = limb(15, 30, -5, 10);
        s.forearm = limb(15, 35, 0, 15);
    } else {
        ADD_FAILURE() << "arm style " << style;
    }
    return s;
}

// Legs straight, the ankles `apart` metres from each other (centre to centre).
void stand_apart(Posture& p, const test::Person& person, double apart) {
    const double out = std::asin(std::clamp((apart / 2 - person.hip_half) / (person.thigh + person.shin), -1.0, 1.0));
    const double degrees = out * 180 / 3.14159265358979323846;
    for (Side& s : p.sides) {
        s.thigh = {degrees, 0};
        s.shin = {degrees, 0};
    }
}

double feet_apart(const std::string& feet, std::mt19937& rng) {
    if (feet == "together") return uniform(rng, 0.1, 0.18);
    if (feet == "hip") return uniform(rng, 0.22, 0.32);
    return uniform(rng, 0.4, 0.55);  // wide
}

// Frames of a performance: postures at 30 a second and the repetitions (steps for walking) done.
struct Performance {
    std::vector<Posture> frames;
    int reps = 0;
    size_t moving_from = 0, moving_to = 0;  // frames of the exercise itself
};

class Choreography {
public:
    // Stays in `p` for `seconds`.
    void hold(const Posture& p, double seconds) {
        for (int i = 0, n = frames(seconds); i < n; ++i) out.frames.push_back(p);
        last_ = p;
    }
    // Moves smoothly from the last posture to `p`.
    void move(const Posture& p, double seconds) {
        const int n = frames(seconds);
        for (int i = 1; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            out.frames.push_back(blend(last_, p, t * t * (3 - 2 * t)));
        }
        last_ = p;
    }
    // One repetition: to `turn`, a pause there, back to `rest` and a pause, each taking a time
    // drawn from its range of seconds.
    void there_and_back(const Posture& turn, const Posture& rest, const std::array<double, 8>& seconds,
                        std::mt19937& rng) {
        move(turn, uniform(rng, seconds[0], seconds[1]));
        hold(turn, uniform(rng, seconds[2], seconds[3]));
        move(rest, uniform(rng, seconds[4], seconds[5]));
        hold(rest, uniform(rng, seconds[6], seconds[7]));
        ++out.reps;
    }
    Performance out;

private:
    int frames(double seconds) { return std::max(1, static_cast<int>(seconds * kFps + 0.5)); }
    Posture last_;
};

// The ways each activity is done with the arms. "raise": hanging, lifted forward on the way down;
// "swing": hanging, swinging with the steps; "both" and "alternating": which arms curl.
std::vector<std::string> arm_styles(Activity a) {
    switch (a) {
        case Activity::Stand: return {"hanging", "forward", "hips", "crossed", "out"};
        case Activity::Squat: return {"hanging", "raise", "forward", "hips", "crossed"};
        case Activity::JumpingJack: return {"hanging", "out"};
        case Activity::Walk: return {"swing", "hanging", "hips", "bent"};
        case Activity::Curl: return {"both", "alternating"};
    }
    return {};
}

Performance perform(Activity activity, const Variation& v, const test::Person& person, std::mt19937& rng) {
    Choreography c;
    Posture start;
    const std::string start_arms = v.arms == "raise" || v.arms == "swing" || activity == Activity::Curl ? "hanging"
                                   : v.arms == "bent"                                                   ? "bent"
                                                                                                        : v.arms;
    for (Side& s : start.sides) {
        const Side a = arm(start_arms, rng);
        s.upper_arm = a.upper_arm;
        s.forearm = a.forearm;
    }
    stand_apart(start, person, feet_apart(v.feet, rng));
    start.lean = uniform(rng, -4, 4);
    c.hold(start, uniform(rng, 1.2, 2.0));
    c.out.moving_from = c.out.frames.size();
    switch (activity) {
        case Activity::Stand: {
            // Shifting a little: the arms and the lean drift.
            for (int i = 0; i < 6; ++i) {
                Posture p = start;
                for (Side& s : p.sides) {
                    s.upper_arm.abduction += uniform(rng, -5, 5);
                    s.upper_arm.flexion += uniform(rng, -6, 6);
                    s.forearm.flexion += uniform(rng, -8, 8);
                }
                p.lean += uniform(rng, -3, 3);
                c.move(p, uniform(rng, 0.6, 1.2));
                c.hold(p, uniform(rng, 0.2, 0.8));
            }
            break;
        }
        case Activity::Squat: {
            const double depth = uniform(rng, 70, 100);
            for (int r = 0; r < 5; ++r, ++c.out.reps) {
                Posture bottom = start;
                const double d = depth + uniform(rng, -6, 6);
                for (Side& s : bottom.sides) {
                    s.thigh = {s.thigh.abduction + uniform(rng, 4, 15), d};
                    s.shin = {s.shin.abduction + uniform(rng, 0, 6), -uniform(rng, 15, 35)};
                    if (v.arms == "raise" || v.arms == "forward") {
                        const Side a = arm("forward", rng);
                        s.upper_arm = a.upper_arm;
                        s.forearm = a.forearm;
                    } else if (v.arms == "hanging") {
                        s.upper_arm.flexion += uniform(rng, 0, 15);
                        s.forearm.flexion += uniform(rng, 0, 20);
                    }
                }
                bottom.lean = uniform(rng, 20, 45);
                c.move(bottom, uniform(rng, 0.7, 1.3));
                c.hold(bottom, uniform(rng, 0.1, 0.6));
                // Back up; some keep their arms forward a while.
                Posture up = start;
                const bool keep_forward = v.arms == "raise" && uniform(rng, 0, 1) < 0.5;
                if (keep_forward)
                    for (int s = 0; s < 2; ++s) {
                        up.sides[s].upper_arm = bottom.sides[s].upper_arm;
                        up.sides[s].forearm = bottom.sides[s].forearm;
                    }
                c.move(up, uniform(rng, 0.7, 1.3));
                c.hold(up, uniform(rng, 0.4, 1.4));
                if (keep_forward) c.move(start, 0.6);
            }
            break;
        }
        case Activity::JumpingJack: {
            for (int r = 0; r < 6; ++r) {
                Posture open = start;
                stand_apart(open, person, uniform(rng, 0.5, 0.75));
                for (Side& s : open.sides) {
                    const double up = uniform(rng, 140, 175);
                    s.upper_arm = {up, uniform(rng, -5, 15)};
                    s.forearm = {up + uniform(rng, 0, 15), uniform(rng, -5, 15)};
                    s.thigh.flexion = uniform(rng, 0, 10);
                    s.shin.flexion = -uniform(rng, 0, 10);
                }
                c.there_and_back(open, start, {0.25, 0.45, 0.05, 0.25, 0.25, 0.45, 0.2, 0.8}, rng);
            }
            break;
        }
        case Activity::Walk: {
            const double height = v.knee;
            const int first = uniform(rng, 0, 1) < 0.5 ? 0 : 1;
            for (int step = 0; step < 12; ++step) {
                const int lifted = (first + step) % 2;
                Posture p = start;
                Side& leg = p.sides[lifted];
                leg.thigh.flexion = height + uniform(rng, -8, 8);
                leg.shin.flexion = uniform(rng, -15, 10);
                if (v.arms == "swing" || v.arms == "bent") {
                    // The arm opposite the lifted knee swings forward.
                    Side& forward = p.sides[1 - lifted];
                    Side& back = p.sides[lifted];
                    forward.upper_arm.flexion += uniform(rng, 15, 40);
                    forward.forearm.flexion = forward.upper_arm.flexion + uniform(rng, 30, 70);
                    back.upper_arm.flexion -= uniform(rng, 5, 25);
                    back.forearm.flexion = std::max(back.forearm.flexion - uniform(rng, 0, 20), back.upper_arm.flexion);
                }
                p.lean += uniform(rng, -3, 3);
                c.there_and_back(p, start, {0.2, 0.35, 0.05, 0.25, 0.2, 0.35, 0.05, 0.3}, rng);
            }
            break;
        }
        case Activity::Curl: {
            const bool alternating = v.arms == "alternating";
            for (int r = 0; r < 6; ++r) {
                Posture top = start;
                for (int s = 0; s < 2; ++s) {
                    if (alternating && s != r % 2) continue;
                    Side& side = top.sides[s];
                    side.upper_arm.flexion += uniform(rng, 0, 12);  // the elbows stay at the sides
                    side.forearm = {uniform(rng, -10, 15), uniform(rng, 110, 150)};
                }
                c.there_and_back(top, start, {0.7, 1.2, 0.1, 0.5, 0.7, 1.2, 0.3, 1.0}, rng);
            }
            break;
        }
    }
    c.out.moving_to = c.out.frames.size();
    c.hold(start, 1.5);
    return c.out;
}

// ---- The shipped modes, fed with the synthetic landmarks ----------------------------------

enum class Setup { Exercise, Walking, Equipment };
const char* name_of(Setup s) {
    return s == Setup::Exercise ? "exercise mode" : s == Setup::Walking ? "walking mode" : "equipment";
}

struct Outcome {
    std::map<std::string, int> counts;  // exercise (or "walking" in the walking mode) -> counted
    int key_frames = 0;                 // walking mode: exercise frames with the walking key down
    int exercise_frames = 0;
    int idle_key_frames = 0;            // walking mode: frames outside the exercise with it down
    int longest_hold = 0;               // walking mode: the most frames in a row with it down
    int presses = 0;                    // walking mode: how often it went down
};

struct QuietConsole {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~QuietConsole() { std::cout.rdbuf(old); }
};

class Stage {
public:
    Outcome run(Setup setup, const std::vector<std::vector<PoseLandmark>>& frames, size_t from, size_t to) {
        BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>();
        Model model;
        model.add_module("body", body_.kind.create());
        double now = 0;
        events::MonotonicClock clock = [&now] { return now; };
        Outcome out;
        bool key_down = false;
        EventMap events;
        if (setup == Setup::Walking) {
            auto walking = std::make_shared<ExtremityWalkingEvent>(ExtremityWalkingEvent::default_gesture_types(),
                                                                   ExtremityWalkingEvent::default_trigger_types(), clock);
            TriggerFunctions funcs;
            for (const auto& name : walking->get_event_trigger_types())
                funcs.emplace_back(name, [&, name](const TriggerArgs&) {
                    if (name == "walking_triggered") ++out.counts["walking"];
                    if (name == "walking_triggered" || name == "held") key_down = true;
                    if (name == "walking_released") key_down = false;
                });
            walking->set_trigger_functions(funcs);
            events.emplace_back("walking", walking);
        } else {
            std::vector<std::pair<std::string, std::string>> exercises;  // name, body mode
            if (setup == Setup::Exercise) {
                JSONEditor modes("mode_controller.json"), records("events.json");
                const Value mode_events = modes.get_data("modes/exercise");
                for (const Value& event : mode_events.items()) {
                    const Value record = records.get_data(event.str());
                    if (record["type"].str() != "ExerciseEvent") continue;
                    exercises.emplace_back(record["args"]["exercise_name"].str(), record["args"]["mode"].str());
                }
            } else {
                const Value equipment = Config().get_data("body_gestures/exercises/equipment");
                for (const auto& [name, exercise] : equipment.as_dict())
                    if (exercise["activated"].truthy()) exercises.emplace_back(name.str(), "equipment");
            }
            for (const auto& [name, mode] : exercises) {
                auto event = std::make_shared<ExerciseEvent>(name, mode, clock);
                TriggerFunctions funcs;
                for (const auto& trigger : event->get_event_trigger_types())
                    funcs.emplace_back(trigger, [&out, trigger, name = name](const TriggerArgs&) {
                        if (trigger == "triggered") ++out.counts[name];
                    });
                event->set_trigger_functions(funcs);
                events.emplace_back(name, event);
            }
        }
        // No shipped mode uses the equipment states: gestures.json does not define them.
        std::map<std::string, PrimitiveSet> definitions;
        for (const auto& [module, list] : GestureEditor().get_all_data())
            if (module == "body")
                for (const auto& [gesture, primitives] : list) definitions[gesture] = primitives;
        for (auto& [name, event] : events) {
            auto simple = std::dynamic_pointer_cast<SimpleGestureEvent>(event);
            simple->set_bodypart_names({{"body", "body"}});
            simple->check_binding();
            for (const auto& gesture : event->get_all_used_gestures()) {
                const auto defined = definitions.find(gesture);
                model.add_gesture("body", gesture,
                                  defined != definitions.end()
                                      ? defined->second
                                      : PrimitiveSet{Primitive(gesture.substr(0, gesture.size() - 6), true)});
            }
        }
        QuietConsole quiet;  // body gestures announce themselves
        model.switch_events({}, events);
        // The body mode the events chose as they were set up, taken up as a mode switch does.
        model.get_module("body")->read_settings(Settings::current())();
        const cv::Mat image(480, 640, CV_8UC3, cv::Scalar::all(0));
        int run = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            now = static_cast<double>(i) / kFps;
            test::ScriptedBody::show(&frames[i]);
            model.process_frame(image);
            const bool moving = i >= from && i < to;
            out.exercise_frames += moving;
            if (key_down) (moving ? out.key_frames : out.idle_key_frames) += 1;
            run = key_down ? run + 1 : 0;
            out.presses += run == 1;
            out.longest_hold = std::max(out.longest_hold, run);
        }
        return out;
    }

private:
    test::ScriptedBody body_;
};

// ---- The sweep -----------------------------------------------------------------------------

// Set-ups (camera heights and angles, drawn evenly) and the seeds of the people filmed.
struct Part {
    const char* name;
    std::vector<unsigned> seeds;
    std::vector<double> camera_heights, turns;
};

// The pose samples were tuned on the first two; the held-out people were looked at only to
// report on them, the second held-out part with heights and angles met nowhere else.
const Part kTuning{"tuning", {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008}, {0.7, 1.3}, {-20, 0, 25}};
const Part kTuningSecond{"tuning, second set-ups",
                         {5001, 5002, 5003, 5007, 5008, 5009, 5010, 5011, 5012},
                         {0.5, 1.0, 1.7},
                         {-35, -10, 15, 35}};
const Part kHeldOut{"held-out", {5000, 5004, 5005, 5006}, {0.5, 1.0, 1.7}, {-35, -10, 15, 35}};
const Part kHeldOutElsewhere{"held-out, other set-ups",
                             {7001, 7002, 7003},
                             {0.4, 0.85, 1.2, 1.5, 1.9},
                             {-40, -28, -5, 5, 20, 30, 40}};

// One line of the table: what was done under one value of one variation.
struct Tally {
    int people = 0, reps = 0;
    int counted = 0;                    // of the exercise done (walking mode: presses of the walking key)
    std::map<std::string, int> others;  // counts of the other exercises
    int key_frames = 0, exercise_frames = 0, idle_key_frames = 0;
    int longest_hold = 0;  // the longest of any one person
    int presses = 0;       // walking mode: of the walking key

    int other() const {
        int n = 0;
        for (const auto& [exercise, count] : others) n += count;
        return n;
    }
    void add(const Tally& t) {
        people += t.people;
        reps += t.reps;
        counted += t.counted;
        for (const auto& [exercise, n] : t.others) others[exercise] += n;
        key_frames += t.key_frames;
        exercise_frames += t.exercise_frames;
        idle_key_frames += t.idle_key_frames;
        longest_hold = std::max(longest_hold, t.longest_hold);
        presses += t.presses;
    }
};

// "activity / setup" -> variation ("all", "arms=hips", "camera=0.5 m", ...) -> tally
using SweepTable = std::map<std::string, std::map<std::string, Tally>>;

std::string format_number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// `count` values, each of `values` as often as the others, shuffled.
template <class T>
std::vector<T> evenly(const std::vector<T>& values, int count, std::mt19937& rng) {
    std::vector<T> out;
    for (int i = 0; i < count; ++i) out.push_back(values[static_cast<size_t>(i) % values.size()]);
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

using Plan = std::vector<std::pair<Activity, std::vector<Setup>>>;

// The people of one seed, each through the set-ups the plan gives the activity, added to `table`.
void sweep_seed(Stage& stage, const Part& part, unsigned seed, int people_per_activity, const Plan& plan,
                SweepTable& table) {
    for (const auto& [activity, setups] : plan) {
        std::mt19937 rng(seed + 100 * static_cast<unsigned>(activity));
        const auto arms = evenly(arm_styles(activity), people_per_activity, rng);
        const auto feet = evenly(std::vector<std::string>{"together", "hip", "wide"}, people_per_activity, rng);
        const auto heights = evenly(part.camera_heights, people_per_activity, rng);
        const auto turns = evenly(part.turns, people_per_activity, rng);
        const auto knees = evenly(std::vector<double>{45, 60, 75}, people_per_activity, rng);
        for (size_t i = 0; i < static_cast<size_t>(people_per_activity); ++i) {
            const Variation v{arms[i], feet[i], heights[i], turns[i], knees[i]};
            const test::Person person = test::random_person(rng);
            test::Webcam webcam;
            webcam.height = v.camera_height;
            webcam.turn = v.turn;
            webcam.roll = uniform(rng, -3, 3);
            webcam.fov = uniform(rng, 58, 72);
            webcam.fill = uniform(rng, 0.65, 0.9);
            const Performance performance = perform(activity, v, person, rng);
            test::Filming filming(person, webcam, rng);
            std::vector<std::vector<PoseLandmark>> frames;
            for (const Posture& p : performance.frames) frames.push_back(filming.frame(p));

            std::vector<std::string> keys = {"all", "arms=" + v.arms, "feet=" + v.feet,
                                             "camera=" + format_number(v.camera_height) + " m",
                                             "turn=" + format_number(v.turn) + " deg"};
            if (activity == Activity::Walk) keys.push_back("knee=" + format_number(v.knee) + " deg");
            for (Setup setup : setups) {
                const Outcome o = stage.run(setup, frames, performance.moving_from, performance.moving_to);
                Tally t;
                t.people = 1;
                t.reps = activity == Activity::Stand ? 0 : performance.reps;
                for (const auto& [exercise, n] : o.counts) {
                    if (activity != Activity::Stand && exercise == name_of(activity))
                        t.counted += n;
                    else
                        t.others[exercise] += n;
                }
                t.key_frames = o.key_frames;
                t.exercise_frames = o.exercise_frames;
                t.idle_key_frames = o.idle_key_frames;
                t.longest_hold = o.longest_hold;
                t.presses = o.presses;
                auto& rows = table[std::string(name_of(activity)) + " / " + name_of(setup)];
                for (const std::string& key : keys) rows[key].add(t);
            }
        }
    }
}

// Every seed of the part, `people_per_activity` people each. With `in_walking_mode_too`, the
// squats and jumping jacks go through the walking mode as well.
SweepTable sweep(const Part& part, int people_per_activity, bool in_walking_mode_too = false) {
    Stage stage;
    SweepTable table;
    std::vector<Setup> exercise_setups{Setup::Exercise};
    if (in_walking_mode_too) exercise_setups.push_back(Setup::Walking);
    const Plan plan = {
        {Activity::Stand, {Setup::Exercise, Setup::Walking, Setup::Equipment}},
        {Activity::Squat, exercise_setups},
        {Activity::JumpingJack, exercise_setups},
        {Activity::Walk, {Setup::Exercise, Setup::Walking}},
        {Activity::Curl, {Setup::Equipment}},
    };
    for (const unsigned seed : part.seeds) sweep_seed(stage, part, seed, people_per_activity, plan, table);
    return table;
}

void print(const std::string& title, const SweepTable& table) {
    std::cout << title << "\n";
    for (const auto& [what, rows] : table) {
        const bool walking_mode = what.find("walking mode") != std::string::npos;
        std::cout << what << "\n";
        for (const auto& [key, t] : rows) {
            std::cout << "  " << std::left << std::setw(14) << key << std::right << " people " << std::setw(2)
                      << t.people;
            if (t.reps) std::cout << "  reps " << std::setw(3) << t.reps << "  counted " << std::setw(3) << t.counted;
            std::cout << "  other " << std::setw(2) << t.other();
            for (const auto& [exercise, n] : t.others) std::cout << " (" << exercise << " " << n << ")";
            if (walking_mode && what.rfind("walking", 0) == 0)
                std::cout << "  key down " << 100 * t.key_frames / std::max(1, t.exercise_frames) << "% of the walk, "
                          << t.presses << " presses";
            else if (walking_mode)
                std::cout << "  key down " << t.key_frames + t.idle_key_frames << " frames, " << t.longest_hold
                          << " in a row at most";
            std::cout << "\n";
        }
    }
}

TEST(ExerciseSweep, HeldOutPeopleCountEachExerciseOnceAndStandingCountsNothing) {
    // The whole held-out parts (30 people an activity a seed) show: squats 587 of 600 and 442 of
    // 450 (with 1 and 6 stray steps, 9 and 6 jumping jacks), every one of 1260 jumping jacks,
    // curls 705 of 720 and 539 of 540, steps 78 % and 80 %, the walking key down 72 % and 73 % of
    // the walk; of 210 people standing, one counted a jumping jack, none a step. These six people
    // an activity show squats 29 of 30, jumping jacks and curls 36 of 36, steps 56 of 72, the key
    // down 72 %, standing nothing: near the middle of 40 such draws (seeds 7100 to 7139), 36 of
    // which pass every floor here (before the samples covered bent knees and depth counted, 18
    // did). Of the four that fail, three have a person standing with the arms forward and the feet
    // wide before a camera at knee height, who counts jumping jacks (the hands look raised above
    // the head), and one a squatter turned 40 degrees away who counts 10 steps. A change that draws
    // the people anew can fail here without any change to the classification.
    const Part draw{"held-out people of the test", {7126}, kHeldOutElsewhere.camera_heights, kHeldOutElsewhere.turns};
    const SweepTable table = sweep(draw, 6);
    auto all = [&](const std::string& what) { return table.at(what).at("all"); };
    for (const char* setup : {"exercise mode", "walking mode", "equipment"}) {
        const Tally standing = all(std::string("standing / ") + setup);
        EXPECT_EQ(standing.other(), 0) << setup;
        EXPECT_EQ(standing.key_frames + standing.idle_key_frames, 0) << setup;
    }
    for (const char* what : {"squat / exercise mode", "jumping_jack / exercise mode", "bicep_curl / equipment"}) {
        const Tally t = all(what);
        EXPECT_GE(t.counted, 0.8 * t.reps) << what;
        EXPECT_LE(t.counted, 1.1 * t.reps) << what << ": one count a repetition";
        EXPECT_LE(t.other(), 0.1 * t.reps) << what << ": other exercises counted meanwhile";
    }
    const Tally steps = all("walking / exercise mode");
    EXPECT_GE(steps.counted, 0.5 * steps.reps);
    EXPECT_EQ(steps.other(), 0);
    const Tally walk = all("walking / walking mode");
    EXPECT_GE(walk.key_frames, 0.4 * walk.exercise_frames);
    if (HasFailure()) print("Held-out people of the test", table);
}

// Each takes some minutes.
TEST(ExerciseSweep, DISABLED_TuningParts) {
    for (const Part* part : {&kTuning, &kTuningSecond}) print(std::string("Sweep, ") + part->name, sweep(*part, 30, true));
}

TEST(ExerciseSweep, DISABLED_HeldOutParts) {
    for (const Part* part : {&kHeldOut, &kHeldOutElsewhere})
        print(std::string("Sweep, ") + part->name, sweep(*part, 30, true));
}

}  // namespace
}  // namespace zv

