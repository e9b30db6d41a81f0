// The shipped body modes as a webcam sees a person: a synthetic person's landmarks, with what a
// webcam's tracker adds (the body lost for a few frames, a wrist jittering at a circle's edge,
// limbs it only guesses), go through the real body detector, position, pose classifier and
// smoother, the events of the shipped modes and their handlers, frame by frame at 30 frames a
// second. The keys that reach the system are what the person meant: one press per touch, one
// count per repetition, nothing from a hidden limb.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/core/model.h"
#include "scripts/gesture_event_handlers/body_families.h"
#include "scripts/mode_controller.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/view.h"
#include "tests/support/moving_body.h"
#include "tests/support/scripted_body.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

using test::Posture;
using Landmarks = std::vector<PoseLandmark>;
using Frame = std::optional<Landmarks>;  // none: the tracker lost the body
using Keys = std::vector<std::string>;

constexpr double kFps = 30;
int frames_of(double seconds) { return static_cast<int>(seconds * kFps + 0.5); }

// ---- The person ------------------------------------------------------------------------------

Posture standing() {
    Posture p;
    for (auto& s : p.sides) {
        s.upper_arm = {8, 2};
        s.forearm = {5, 10};
        s.thigh = {3, 0};
        s.shin = {3, 0};
    }
    return p;
}

// `depth` 1: the bottom of a deep squat; 0: standing.
Posture squat(double depth) {
    Posture bottom = standing();
    for (auto& s : bottom.sides) {
        s.thigh = {10, 90};
        s.shin = {5, -30};
        s.upper_arm = {8, 80};
        s.forearm = {5, 85};
    }
    bottom.lean = 35;
    return test::blend(standing(), bottom, depth);
}

// One leg lifted for a step on the spot (0: the user's right).
Posture step(int side) {
    Posture p = standing();
    p.sides[side].thigh = {3, 70};
    p.sides[side].shin = {3, -5};
    return p;
}

// The user's arm (or leg) on `side` (0: right) stretched out sideways, `degrees` from hanging.
Posture arm_out(int side, double degrees, Posture p = standing()) {
    p.sides[side].upper_arm = p.sides[side].forearm = {degrees, 0};
    return p;
}
Posture leg_out(int side, double degrees, Posture p = standing()) {
    p.sides[side].thigh = p.sides[side].shin = {degrees, 0};
    return p;
}

// Postures at 30 frames a second: held, or moved to smoothly.
class Motion {
public:
    explicit Motion(const Posture& start) : last_(start) {}
    Motion& hold(double seconds) { return hold(last_, seconds); }
    Motion& hold(const Posture& p, double seconds) {
        for (int i = 0; i < frames_of(seconds); ++i) postures.push_back(p);
        last_ = p;
        return *this;
    }
    Motion& move(const Posture& p, double seconds) {
        const int n = std::max(1, frames_of(seconds));
        for (int i = 1; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            postures.push_back(test::blend(last_, p, t * t * (3 - 2 * t)));
        }
        last_ = p;
        return *this;
    }
    // Steps on the spot, `cycle` seconds for a right and a left step.
    Motion& walk(int steps, double cycle) {
        for (int i = 0; i < steps; ++i)
            move(step(i % 2), cycle / 6).hold(cycle / 12).move(standing(), cycle / 6).hold(cycle / 12);
        return *this;
    }
    std::vector<Posture> postures;

private:
    Posture last_;
};

// A person of average build before a webcam at hip height, filling about 60 % of the picture's
// height (the nose and the feet clear of the shipped circles above and below).
class Person {
public:
    explicit Person(unsigned seed = 1) : rng_(seed), filming_(test::Person{}, webcam(), rng_) {}
    std::vector<Frame> film(const std::vector<Posture>& postures) {
        std::vector<Frame> out;
        for (const Posture& p : postures) out.emplace_back(filming_.frame(p));
        return out;
    }

private:
    static test::Webcam webcam() {
        test::Webcam w;
        w.fill = 0.6;
        return w;
    }
    std::mt19937 rng_;
    test::Filming filming_;
};

// The detector's row of an extremity point.
int row_of(const std::string& extremity) {
    for (const ExtremityLandmark& e : kExtremityLandmarks)
        if (e.name == extremity) return e.index;
    ADD_FAILURE() << extremity;
    return 0;
}

// Puts an extremity point at a pixel of the mirrored 640 x 480 picture, seen as `visibility`.
void put_extremity(Landmarks& points, const std::string& extremity, cv::Point2d at, double visibility) {
    PoseLandmark& p = points[row_of(extremity)];
    p.x = static_cast<float>(at.x / 640);
    p.y = static_cast<float>(at.y / 480);
    p.visibility = static_cast<float>(visibility);
}

// What the tracker hands over, frame by frame, with a webcam's faults written in.
struct Take {
    Take() = default;
    explicit Take(std::vector<Frame> f) : frames(std::move(f)) {}
    // The body lost in `count` frames from `from` on.
    Take& lose(int from, int count) {
        for (int i = from; i < from + count; ++i) frames.at(i).reset();
        return *this;
    }
    // In frames [from, to): the extremity at `at`, each axis off by up to `jitter` pixels.
    Take& place(const std::string& extremity, int from, int to, cv::Point2d at, double jitter = 0,
                double visibility = 0.95) {
        std::uniform_real_distribution<double> off(-jitter, jitter);
        for (int i = from; i < to; ++i)
            if (frames.at(i)) put_extremity(*frames[i], extremity, at + cv::Point2d(off(rng), off(rng)), visibility);
        return *this;
    }
    // In frames [from, to): the extremity seen as `visibility`, wherever the tracker puts it.
    Take& seen(const std::string& extremity, int from, int to, double visibility) {
        for (int i = from; i < to; ++i)
            if (frames.at(i)) (*frames[i])[row_of(extremity)].visibility = static_cast<float>(visibility);
        return *this;
    }
    // In frames [from, to): the two ankles (and so the ankle extremities) seen as `visibility`.
    Take& ankles_seen(int from, int to, double visibility) {
        for (int i = from; i < to; ++i)
            if (frames.at(i))
                for (const char* ankle : {"left_ankle", "right_ankle"})
                    (*frames[i])[pose_landmark_index(ankle)].visibility = static_cast<float>(visibility);
        return *this;
    }
    std::vector<Frame> frames;
    std::mt19937 rng{7};
};

// ---- The program -----------------------------------------------------------------------------

class BodyModesOnAWebcam : public ::testing::Test {
protected:
    void SetUp() override {
        shipped_kind = find_module_kind("body");
        register_module_kind("body", body.kind);
        register_body_handler_families();
        rec->set_library_pause(std::chrono::milliseconds(0));
    }
    void TearDown() override {
        unregister_module_kind("body");
        if (shipped_kind) register_module_kind("body", *shipped_kind);
    }

    // Runs the frames in `mode` (and from frame `switch_at` on in `next`, when given) and then
    // leaves it; the keys that went down and up, in order ("+w", "-w"), repeated key-downs of a
    // key already down left out.
    Keys keys(const std::string& mode, const std::vector<Frame>& frames, int switch_at = -1,
              const std::string& next = "") {
        // The shipped modes without the hand gesture to the next mode.
        body.data.write("mode_controller.json", R"({"modes": {"walking": ["walking"],
            "exercise": ["exercise_walking", "exercise_squat", "exercise_jumping_jack"],
            "gamepad_1": ["gamepad_1"], "gamepad_2": ["gamepad_2"], "gamepad_3": ["gamepad_3"]},
            "iteration_order": {"walking": "exercise", "exercise": "gamepad_1", "gamepad_1": "gamepad_2",
                                "gamepad_2": "gamepad_3", "gamepad_3": "walking"},
            "current_mode": ")" + mode + "\"}");
        View view{View::Settings{480, 640, "test"}, true, true};
        Model model;
        test::SteppedClock clock;
        testing::internal::CaptureStdout();  // body gestures and walking triggers announce themselves
        {
            ModeController controller(model, &view);
            const cv::Mat image(480, 640, CV_8UC3, cv::Scalar::all(0));
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& frame = frames[i];
                clock.frame();
                if (static_cast<int>(i) == switch_at) {
                    controller.set_next_mode(next);
                    controller.change_mode_if_needed();
                }
                test::ScriptedBody::show(frame ? &*frame : nullptr);
                model.process_frame(image);
            }
            test::ScriptedBody::show(nullptr);
            controller.close();
        }
        testing::internal::GetCapturedStdout();
        platform::output_worker().drain();
        Keys out;
        std::map<std::string, bool> down;
        for (const std::string& line : rec->log()) {
            const bool press = line.rfind("key_down ", 0) == 0;
            if (!press && line.rfind("key_up ", 0) != 0) continue;
            const std::string key = line.substr(line.find(':') + 1);
            if (down[key] == press) continue;
            down[key] = press;
            out.push_back((press ? "+" : "-") + key);
        }
        rec->clear();
        return out;
    }

    test::ScriptedBody body;
    ModuleKind* shipped_kind = nullptr;
    std::shared_ptr<platform::RecordingOS> rec = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{rec};
};

// The circles the cases use, calibrated where this person reaches, as the start-up trigger
// calibration places them (the shipped places suit another framing), and the limbs that reach.
struct Reach {
    const char* trigger;
    const char* limb;
    Posture posture;
};
const char* const kRightWrist = "right_wrist_extremity";
const char* const kLeftWrist = "left_wrist_extremity";
const char* const kRightAnkle = "right_ankle_extremity";
const Reach kRightButton{"right_button", kRightWrist, arm_out(0, 120)};
const Reach kDownButton{"down_button", kRightAnkle, leg_out(0, 25)};
const Reach kLeftPad{"left_walking", kLeftWrist, arm_out(1, 60)};
constexpr double kRadius = 30;  // the shipped "modules/body/extremity_circle_radius"

// A person standing for a second, then reaching out (a third of a second), holding the limb
// still there for `hold` seconds (frames [from, to)) and taking it back (a third of a second).
// The circle's centre is `offset` from where the limb came to rest.
struct Reaching {
    Reaching(const Reach& reach, double hold, cv::Point2d offset = {}) {
        Motion motion(standing());
        motion.hold(1).move(reach.posture, 1.0 / 3).hold(hold).move(standing(), 1.0 / 3).hold(1);
        take.frames = Person().film(motion.postures);
        from = 40;
        to = from + frames_of(hold);
        const PoseLandmark& p = (*take.frames[to - 1])[row_of(reach.limb)];
        centre = cv::Point2d(std::round(p.x * 640.0), std::round(p.y * 480.0)) + offset;
        Config().get_editor().update(std::string("body_gestures/extremity_triggers/") + reach.trigger + "/coordinates",
                                     Value::list({centre.x, centre.y}));
    }
    Take take;
    int from = 0, to = 0;
    cv::Point2d centre;
};

std::vector<Frame> walking_for(int steps, double before = 1, double after = 1.5, unsigned seed = 1) {
    return Person(seed).film(Motion(standing()).hold(before).walk(steps, 1.2).hold(after).postures);
}

const char* const kGamepads[] = {"gamepad_1", "gamepad_2", "gamepad_3"};

Keys pressed(const std::string& key) { return {"+" + key, "-" + key}; }

TEST_F(BodyModesOnAWebcam, AButtonHeldThroughTheBodysShortLossIsPressedOnce) {
    const std::pair<Reach, const char*> buttons[] = {{kRightButton, "right"}, {kDownButton, "down"}};
    for (const char* mode : kGamepads)
        for (const auto& [button, key] : buttons)
            for (int lost : {1, 2, 4, 7, 10}) {
                SCOPED_TRACE(testing::Message() << mode << " " << button.trigger << ", the body lost " << lost
                                                << " frames");
                Reaching r(button, 3);
                r.take.place(button.limb, r.from, r.to, r.centre, 2).lose(r.from + 45, lost);
                EXPECT_EQ(keys(mode, r.take.frames), pressed(key));
            }
}

TEST_F(BodyModesOnAWebcam, ALimbJitteringAtACirclesEdgePressesOnce) {
    for (const char* mode : kGamepads)
        for (int jitter = 1; jitter <= 4; ++jitter)
            for (double degrees : {0.0, 150.0, 250.0}) {
                SCOPED_TRACE(testing::Message() << mode << " jitter " << jitter << " px at " << degrees << " degrees");
                const double a = degrees * CV_PI / 180;
                Reaching r(kRightButton, 5);
                r.take.place(kRightWrist, r.from, r.to, r.centre + kRadius * cv::Point2d(std::cos(a), std::sin(a)),
                             jitter);
                EXPECT_EQ(keys(mode, r.take.frames), pressed("right"));
            }
    // The disc the preview draws is what is touched: the corner of its bounding square is not.
    Reaching corner(kRightButton, 1, {29, -29});
    EXPECT_EQ(keys("gamepad_1", corner.take.frames), Keys{});
}

TEST_F(BodyModesOnAWebcam, ALimbTheTrackerOnlyGuessesPressesNothing) {
    for (const char* mode : kGamepads) {
        SCOPED_TRACE(mode);
        Reaching hidden_wrist(kRightButton, 2);
        hidden_wrist.take.seen(kRightWrist, 0, static_cast<int>(hidden_wrist.take.frames.size()), 0.05);
        EXPECT_EQ(keys(mode, hidden_wrist.take.frames), Keys{});
        // Both feet out of the picture: the tracker guesses an ankle in the down button.
        Reaching hidden_ankles(kDownButton, 2);
        hidden_ankles.take.ankles_seen(0, static_cast<int>(hidden_ankles.take.frames.size()), 0.1);
        EXPECT_EQ(keys(mode, hidden_ankles.take.frames), Keys{});
        // A wrist that comes into view in a circle touches it from then on, once.
        Reaching coming(kRightButton, 2);
        coming.take.seen(kRightWrist, 0, coming.from + 30, 0.05);
        EXPECT_EQ(keys(mode, coming.take.frames), pressed("right"));
    }
}

TEST_F(BodyModesOnAWebcam, WalkingOnTheSpotHoldsOneKeyThroughShortLossesAndBetweenSteps) {
    const std::pair<const char*, const char*> modes[] = {
        {"walking", "up"}, {"exercise", "w"}, {"gamepad_1", "w"}, {"gamepad_3", "w"}};
    for (const auto& [mode, key] : modes) {
        SCOPED_TRACE(mode);
        // 16 steps, one every 0.6 s; the body lost for 1 to 10 frames every 30 frames.
        Take take(walking_for(16));
        for (int i = 0; i < 10; ++i) take.lose(45 + 30 * i, i + 1);
        EXPECT_EQ(keys(mode, take.frames), pressed(key));
    }
}

TEST_F(BodyModesOnAWebcam, TheEndOfAWalkLetsGoOfWalkingsKeysOnly) {
    // gamepad_2: walking with the left wrist on the left walking circle holds its key; the right
    // wrist holds the right button throughout, and past the walk's end.
    Reaching left(kLeftPad, 1);
    Reaching right(kRightButton, 1);
    Motion motion(standing());
    Posture both = kRightButton.posture;
    both.sides[1] = kLeftPad.posture.sides[1];
    motion.hold(1).move(both, 1.0 / 3).hold(0.5);
    for (int i = 0; i < 8; ++i) {
        Posture lifted = step(i % 2);
        for (int side : {0, 1}) {
            lifted.sides[side].upper_arm = both.sides[side].upper_arm;
            lifted.sides[side].forearm = both.sides[side].forearm;
        }
        motion.move(lifted, 0.2).hold(0.1).move(both, 0.2).hold(0.1);
    }
    motion.hold(1).move(kRightButton.posture, 1.0 / 3).hold(1).move(standing(), 1.0 / 3).hold(1);
    Take take(Person().film(motion.postures));
    EXPECT_EQ(keys("gamepad_2", take.frames), (Keys{"+right", "+a", "-a", "-right"}));
}

// The modes whose walking circles choose the walking key: the key they start with, and the one
// the left circle chooses.
const struct {
    const char* mode;
    const char* first;
    const char* chosen;
} kDirectionModes[] = {{"walking", "up", "left"}, {"gamepad_1", "w", "a"}};

TEST_F(BodyModesOnAWebcam, ADirectionIsChosenOnlyByACircleTouchedAWhile) {
    for (const auto& m : kDirectionModes)
        for (int blip = 1; blip <= 4; ++blip) {
            SCOPED_TRACE(testing::Message() << m.mode << ", a wrist in the left circle for " << blip << " frames");
            // A passer-by's wrist in the circle for a few frames, then a walk; the person's own
            // wrist held there half a second, then another walk.
            Reaching own(kLeftPad, 0.5);
            std::vector<Frame> frames = walking_for(6, 1, 1);
            const int walk = static_cast<int>(frames.size());
            for (Frame& f : walking_for(6, 0, 1)) frames.push_back(std::move(f));
            for (Frame& f : own.take.frames) frames.insert(frames.begin() + walk, std::move(f));
            Take take(std::move(frames));
            take.place(kLeftWrist, 10, 10 + blip, own.centre, 2);
            EXPECT_EQ(keys(m.mode, take.frames), (Keys{std::string("+") + m.first, std::string("-") + m.first,
                                                       std::string("+") + m.chosen, std::string("-") + m.chosen}));
        }
}

TEST_F(BodyModesOnAWebcam, ASquatCountsOnceThroughALossAtTheBottomOrAPauseNearIt) {
    // Three squats; at each bottom the tracker loses the body, while the person stands up, or
    // stays down (for 0.3 to 2 s) and stands up once seen again.
    struct Loss {
        int frames;
        bool stays_down;
    };
    std::vector<Loss> losses;
    for (int lost : {1, 3, 6, 10, 11, 15, 20, 30}) losses.push_back({lost, false});
    for (int lost : {9, 11, 15, 20, 30, 60}) losses.push_back({lost, true});
    for (const Loss& loss : losses) {
        SCOPED_TRACE(testing::Message() << "lost for " << loss.frames << " frames at the bottom, seen again "
                                        << (loss.stays_down ? "there" : "standing"));
        Motion motion(standing());
        motion.hold(1);
        std::vector<int> lost_at;
        for (int i = 0; i < 3; ++i) {
            motion.move(squat(1.05), 1).hold(loss.stays_down ? 0.3 : 0.6);
            lost_at.push_back(static_cast<int>(motion.postures.size()));
            if (loss.stays_down)
                motion.hold(loss.frames / kFps + 0.3).move(standing(), 1).hold(1);
            else
                motion.move(standing(), loss.frames / kFps).hold(1);
        }
        Take take(Person().film(motion.postures));
        for (int from : lost_at) take.lose(from, loss.frames);
        EXPECT_EQ(keys("exercise", take.frames), (Keys{"+space", "-space", "+space", "-space", "+space", "-space"}));
    }
    for (double sway : {0.02, 0.03})
        for (double depth : {0.95, 0.975, 1.0}) {
            SCOPED_TRACE(testing::Message() << "paused " << depth << " down, swaying by " << sway);
            Motion motion(standing());
            motion.hold(1).move(squat(depth), 1);
            for (int i = 0; i < 6; ++i) motion.move(squat(depth - sway), 0.25).move(squat(depth + sway), 0.25);
            motion.move(standing(), 1).hold(1);
            EXPECT_EQ(keys("exercise", Person().film(motion.postures)), pressed("space"));
        }
}

// Every point of a frame moved `dx` pixels sideways in the 640-wide picture.
Frame shifted(Frame frame, double dx) {
    if (frame)
        for (PoseLandmark& p : *frame) p.x += static_cast<float>(dx / 640);
    return frame;
}

// What walking on the spot presses in each mode, with no circle touched: its own key.
const std::pair<const char*, Keys> kWalkingAlone[] = {
    {"walking", pressed("up")}, {"gamepad_1", pressed("w")}, {"gamepad_2", {}}, {"gamepad_3", pressed("w")}};

// A passer-by at the picture's edge, the pose tracker taking them for a few frames during a walk,
// their wrist in the left walking circle (where the shipped data puts it): it chooses no
// direction and presses no key.
TEST_F(BodyModesOnAWebcam, APasserByAtThePicturesEdgeChoosesAndPressesNothing) {
    const std::vector<Frame> walk = walking_for(6, 1, 1.5);
    std::vector<Frame> passer = Person(9).film(std::vector<Posture>(8, arm_out(1, 20)));
    for (Frame& f : passer) {
        f = shifted(f, 40 - body_place(*f, {640, 480}).middle.x);
        put_extremity(*f, kLeftWrist, {80, 240}, 0.95);
    }
    for (const auto& [mode, alone] : kWalkingAlone)
        for (int frames : {1, 4, 8}) {
            SCOPED_TRACE(testing::Message() << mode << ", a passer-by for " << frames << " frames");
            std::vector<Frame> take = walk;
            for (int i = 0; i < frames; ++i) take[45 + i] = passer[i];
            EXPECT_EQ(keys(mode, take), alone);
        }
}

// Walking out of the picture sideways at an easy pace (1 m/s), arms hanging, and back to the
// middle, with the circles where the shipped data puts them: the hands and feet pass circles on
// the way, and the walk on the spot afterwards presses the mode's own key, as before.
TEST_F(BodyModesOnAWebcam, WalkingOutOfThePictureAndBackChoosesAndPressesNothing) {
    for (int side : {-1, 1}) {
        Motion motion(standing());
        motion.hold(1);
        const int out_from = static_cast<int>(motion.postures.size());
        const double pace = 1.0 / 1.72 * 288 / kFps;  // pixels a frame: 1 m/s for a 1.72 m person 288 px tall
        const int out = static_cast<int>(420 / pace);  // frames to walk out of the picture
        motion.hold(2.0 * out / kFps + 0.5).hold(0.5);
        const int back_at = static_cast<int>(motion.postures.size());
        motion.walk(6, 1.2).hold(1.5);
        std::vector<Frame> frames = Person().film(motion.postures);
        const int away = frames_of(0.5);
        for (int i = out_from; i < back_at; ++i) {
            const int k = i - out_from;  // out for `out` frames, `away` frames beyond the edge, back
            const int d = k < out ? k : k < out + away ? out : std::max(0, 2 * out + away - k);
            frames[i] = shifted(frames[i], side * pace * d);
            const double x = body_place(*frames[i], {640, 480}).middle.x;
            if (x < 0 || x > 640) frames[i].reset();
        }
        for (const auto& [mode, alone] : kWalkingAlone) {
            SCOPED_TRACE(testing::Message() << mode << ", out at the " << (side < 0 ? "left" : "right"));
            EXPECT_EQ(keys(mode, frames), alone);
        }
    }
}

// A direction chosen stays while you are away for a while; once you have been gone long enough
// for anyone to be taken up (2.5 s), whoever walks starts with the mode's first key.
TEST_F(BodyModesOnAWebcam, AChosenDirectionOutlastsAnAbsenceButNotANewStart) {
    for (const auto& m : kDirectionModes)
        for (double away : {1.5, 3.0}) {
            SCOPED_TRACE(testing::Message() << m.mode << ", away " << away << " s");
            Reaching own(kLeftPad, 0.5);
            std::vector<Frame> frames = own.take.frames;
            for (Frame& f : walking_for(6, 0, 1)) frames.push_back(std::move(f));
            frames.insert(frames.end(), frames_of(away), std::nullopt);
            for (Frame& f : walking_for(6, 0.5, 1)) frames.push_back(std::move(f));
            const std::string second = away < 2.5 ? m.chosen : m.first;
            EXPECT_EQ(keys(m.mode, frames), (Keys{std::string("+") + m.chosen, std::string("-") + m.chosen,
                                                  "+" + second, "-" + second}));
        }
}

// A button held while the body is lost as the mode changes, still held when it is back: the new
// mode presses nothing until it is let go and touched anew; the old one let go at the switch.
TEST_F(BodyModesOnAWebcam, ASwitchWhileTheBodyIsLostPressesNothingInTheNewMode) {
    for (int lost_from : {-1, 40}) {
        SCOPED_TRACE(lost_from < 0 ? "seen at the switch" : "lost at the switch");
        Reaching r(kRightButton, 3);
        r.take.place(kRightWrist, r.from, r.to, r.centre, 2);
        if (lost_from >= 0) r.take.lose(r.from + lost_from, 6);
        EXPECT_EQ(keys("gamepad_1", r.take.frames, r.from + 43, "gamepad_2"), pressed("right"));
    }
}

}  // namespace
}  // namespace zv
