// The head events on real pixels: the real head module finds a face photo that moves across a
// camera-sized frame, and the real model, event mapper, mode controller and handlers turn it into
// pointer steps, pointer positions and overlays. The re-centring phrase comes from a fake speech
// module (no microphone here). Then the shipped head modes as a person meets them in front of a
// webcam, driven frame by frame by the face's landmarks alone.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <optional>
#include <random>
#include <sstream>

#include "scripts/gesture_event_handlers/nose_box.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_module.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"
#include "tests/core/fakes.h"
#include "tests/support/covered_face.h"
#include "tests/support/data_folder.h"
#include "tests/support/face_script.h"
#include "tests/support/paths.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/talking_face.h"

namespace zv {
namespace {

const char* kGestures = R"({
    "head": {"nose_position_gesture": {"nose_point": true},
             "nose_right_gesture": {"nose_right": true}, "nose_left_gesture": {"nose_left": true},
             "nose_up_gesture": {"nose_up": true}, "nose_down_gesture": {"nose_down": true}},
    "speech": {"centre": {"centre": true}}
})";

const char* kEvents = R"({
    "recentre": {"type": "MoveNoseBoxEvent", "args": {"phrase": "centre"},
                 "bodypart_names_to_type": {"speech": "speech", "head": "head"},
                 "triggers": {"centre": ["NoseBox", "update_nose_box_centre"]}},
    "nose_box_pointer": {"type": "NoseDirectionTrackingEventNoseBox", "args": {},
                         "bodypart_names_to_type": {"head": "head"},
                         "triggers": {"move": ["DesktopMouse", "move_cursor_relative"],
                                      "nose_box": ["NoseBox", "show_nose_box"],
                                      "remove_nose_box": ["NoseBox", "remove_nose_box"]}},
    "nose_pointer": {"type": "NoseTrackingEvent", "args": {}, "bodypart_names_to_type": {"head": "head"},
                     "triggers": {"move": ["AOIMouse", "move_cursor"],
                                  "level_change": ["AreaOfInterest", "update_spacing_level"]}}
})";

const char* kModes = R"({
    "modes": {"nose_box": ["recentre", "nose_box_pointer"], "nose_pointer": ["nose_pointer"], "idle": []},
    "iteration_order": {"nose_box": "nose_pointer", "nose_pointer": "idle", "idle": "nose_box"},
    "current_mode": "nose_box"
})";

constexpr double kScaling = 1000;   // pointer pixels per frame fraction beyond the box
constexpr double kHalfSide = 0.05;  // the shipped box

class HeadEventsPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        data.copy_shipped("config.json");
        data.write("gestures.json", kGestures);
        data.write("events.json", kEvents);
        data.write("mode_controller.json", kModes);
        data.add_empty_speech_model();
        load_package();
        Config().get_editor().update("events/nose_tracking/scaling_factor", kScaling);
        Config().get_editor().update("events/nose_tracking/nose_box_percentage_size", kHalfSide);
        // The absolute pointer unsmoothed, so that it turns with the face.
        Config().get_editor().update("handlers/mouse/smoothing", 1);
        // Other tests of this binary swap the kinds for fake ones.
        register_module_kind("head", HeadModule::kind());
        shipped_speech = find_module_kind("speech");
        register_module_kind("speech", *speech_kind);
        face = test::sample_image("face_swapped.jpg");
        cv::resize(face, face, cv::Size(), 0.75, 0.75);
    }
    void TearDown() override {
        if (shipped_speech)
            register_module_kind("speech", *shipped_speech);
        else
            unregister_module_kind("speech");
    }

    // The camera frame: the face photo with its left edge at x, on grey.
    cv::Mat frame_at(int x) const {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        face.copyTo(frame(cv::Rect(x, (480 - face.rows) / 2, face.cols, face.rows)));
        return frame;
    }
    // One frame through the model; the nose point the head module found in it.
    std::pair<double, double> run(int x, bool say_centre = false) {
        speech_feed.parts.clear();
        if (say_centre) speech_feed.parts["speech"]["centre"] = true;
        const RawData raw = model.process_frame(frame_at(x));
        const LandmarkMapPtr head = raw.get_data("head");
        if (!head || !head->get("nose_point")) {
            ADD_FAILURE() << "no face at x " << x;
            return {NAN, NAN};
        }
        const Coords& nose = *head->get("nose_point");
        return {nose.at(0), nose.at(1)};
    }
    // The cursor moves the OS saw since the last call.
    std::vector<platform::Point> moves() {
        std::vector<platform::Point> out;
        for (const auto& line : os->log()) {
            std::istringstream in(line);
            std::string word;
            platform::Point p;
            if (in >> word >> p.x >> p.y && word == "move") out.push_back(p);
        }
        os->clear();
        return out;
    }
    // Whether the nose-box overlay draws exactly this box and nose point.
    bool overlay_shows(std::pair<double, double> nose, double centre_x, double centre_y) const {
        DisplayElement* element = view.element("nose_box_display_element");
        if (!element) return false;
        cv::Mat drawn = cv::Mat::zeros(480, 640, CV_8UC3), expected = drawn.clone();
        element->update_display(drawn);
        NoseBoxElement reference(480, 640);
        reference.update(Value::dict({{"nose_box_size", kHalfSide},
                                      {"nose_point", Value::tuple({nose.first, nose.second})},
                                      {"nose_box_centre", Value::tuple({centre_x, centre_y})}}));
        reference.update_display(expected);
        return cv::norm(drawn, expected, cv::NORM_INF) == 0;
    }
    static double centre(const char* axis) {
        return Config().get_data(std::string("events/nose_tracking/nose_box_centre_") + axis).as_float();
    }

    test::TempDataFolder data;
    test::Feed speech_feed;
    std::unique_ptr<ModuleKind> speech_kind = test::make_kind("FakeSpeech", {"speech"}, &speech_feed);
    ModuleKind* shipped_speech = nullptr;
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{os};
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
    cv::Mat face;
};

// The step the box gives on one axis for a nose coordinate: its sign, 0 inside the box.
int side(double nose, double centre) {
    if (nose > centre + kHalfSide) return 1;
    if (nose < centre - kHalfSide) return -1;
    return 0;
}
int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(HeadEventsPipeline, NoseBoxSteersThePointerAndTheAbsoluteModeFollowsTheFace) {
    ModeController controller(model, &view);
    ASSERT_EQ(controller.get_current_mode(), "nose_box");
    const NoseBox& box = *controller.get_event_handlers().get<NoseBox>("nose_box");

    // The first face, well off the middle, centres the box on its nose before the nose is
    // measured against the box: no step.
    const platform::Point start = os->cursor;
    const auto first = run(160);
    EXPECT_GT(std::abs(first.first - 0.5), kHalfSide);
    EXPECT_DOUBLE_EQ(centre("X"), first.first);
    EXPECT_DOUBLE_EQ(centre("Y"), first.second);
    EXPECT_DOUBLE_EQ(box.centre_x().as_float(), first.first);
    EXPECT_EQ(moves(), std::vector<platform::Point>{start});

    // Right to the edge, back to the left edge, then the phrase there and a little right again.
    struct Step {
        int x;
        bool say = false;
    };
    std::vector<Step> steps;
    for (int x = 200; x <= 400; x += 40) steps.push_back({x});
    for (int x = 360; x >= 0; x -= 40) steps.push_back({x});
    steps.push_back({0, true});
    for (int x = 40; x <= 160; x += 40) steps.push_back({x});

    platform::Point cursor = os->cursor;
    int right = 0, left = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("x " + std::to_string(s.x));
        const double old_x = centre("X");
        const auto nose = run(s.x, s.say);
        const std::vector<platform::Point> moved = moves();
        ASSERT_EQ(moved.size(), 1u);  // a step in every frame with a face, (0, 0) inside the box
        const int dx = moved[0].x - cursor.x, dy = moved[0].y - cursor.y;
        cursor = moved[0];
        if (s.say) {
            // Re-centred on this frame's nose, far outside the old box, before the step: none.
            EXPECT_GT(std::abs(nose.first - old_x), kHalfSide);
            EXPECT_DOUBLE_EQ(centre("X"), nose.first);
            EXPECT_DOUBLE_EQ(box.centre_x().as_float(), nose.first);
            EXPECT_EQ(dx, 0);
            EXPECT_EQ(dy, 0);
            EXPECT_TRUE(overlay_shows(nose, centre("X"), centre("Y")));
            continue;
        }
        // Whole pixels: a step below one pixel waits in the mouse's remainder.
        const double beyond_x = std::abs(nose.first - centre("X")) - kHalfSide;
        if (beyond_x * kScaling >= 2 || beyond_x <= 0) {
            EXPECT_EQ(sign(dx), side(nose.first, centre("X")));
        }
        EXPECT_EQ(dy, 0);  // the face moves sideways only
        right += dx > 0;
        left += dx < 0;
        EXPECT_TRUE(overlay_shows(nose, centre("X"), centre("Y")));
    }
    EXPECT_GE(right, 3);
    EXPECT_GE(left, 3);

    // Into the absolute mode: the nose box leaves the preview and the area of interest appears.
    controller.set_next_mode("nose_pointer");
    controller.change_mode_if_needed();
    auto* nose_box = dynamic_cast<NoseBoxElement*>(view.element("nose_box_display_element"));
    ASSERT_NE(nose_box, nullptr);
    EXPECT_TRUE(nose_box->nose_box_centre.is_none());
    auto* area = dynamic_cast<AreaOfInterestElement*>(view.element("area_of_interest_element"));
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->aoi_start().has_value());

    std::vector<int> xs;
    for (int x : {0, 100, 200, 300, 400, 300, 200}) {
        run(x);
        const std::vector<platform::Point> moved = moves();
        ASSERT_EQ(moved.size(), 1u) << "x " << x;
        xs.push_back(moved[0].x);
    }
    for (size_t i = 1; i < xs.size(); ++i) {
        if (i <= 4) {
            EXPECT_GT(xs[i], xs[i - 1]) << i;
        } else {
            EXPECT_LT(xs[i], xs[i - 1]) << i;
        }
    }

    // Leaving it takes the area of interest off the preview.
    controller.set_next_mode("idle");
    controller.change_mode_if_needed();
    EXPECT_FALSE(area->aoi_start().has_value());
    controller.close();
}

// --- The shipped head modes as a webcam sees a person ---------------------------------------

// The shipped data files starting in `mode`, the recording backend, the stepped clock, the model
// and its mode controller.
struct ShippedRun {
    explicit ShippedRun(const std::string& mode) : in_mode((start_in(mode), true)) {}
    void start_in(const std::string& mode) {
        data.copy_shipped_files();
        data.link_speech_model();
        std::string modes = data.read("mode_controller.json");
        const std::string current = "\"current_mode\": \"hand_mouse\"";
        modes.replace(modes.find(current), current.size(), "\"current_mode\": \"" + mode + "\"");
        data.write("mode_controller.json", modes);
    }
    auto parts() { return std::tie(os, clock, model, controller); }

    test::TempDataFolder data;
    bool in_mode;
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{os};
    test::SteppedClock clock;
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
    ModeController controller{model, &view};
};

// The head module's own kind with a detector that hands out the face points a test sets.
class ScriptedFace : public LandmarkDetector {
public:
    static inline std::optional<test::FacePoints> next;
    void get_raw_data(RawData& raw_data, const cv::Mat&) override {
        if (next) test::add_face(raw_data, *next);
    }
};

// Frame, Script and the face's scripts.
using namespace test;

struct Outcome {
    int left = 0, right = 0;
    std::vector<size_t> unseen_clicks;           // frames of the script that clicked without a face
    std::vector<platform::Point> cursor;         // after each frame of the script
    std::vector<std::pair<double, double>> nose;  // the nose point of each frame of the script
    std::pair<double, double> box_centre;        // the nose box's centre at the end
};

class FacesAsAWebcamSeesThem : public ::testing::Test {
protected:
    static void SetUpTestSuite() { face_ = std::make_unique<test::TalkingFace>(); }
    static void TearDownTestSuite() { face_.reset(); }
    void SetUp() override {
        // Loading registers the shipped kinds: first, so that the fakes take their place.
        load_package();
        kind_ = HeadModule::kind();
        kind_.module_class = nullptr;
        kind_.landmark_detector_class = landmark_detector_class<ScriptedFace>();
        shipped_ = {{"head", find_module_kind("head")}, {"hand", find_module_kind("hand")},
                    {"speech", find_module_kind("speech")}};
        register_module_kind("head", kind_);
        register_module_kind("hand", *hand_kind_);
        register_module_kind("speech", *speech_kind_);
    }
    void TearDown() override {
        ScriptedFace::next.reset();
        for (const auto& [name, kind] : shipped_) {
            if (kind)
                register_module_kind(name, *kind);
            else
                unregister_module_kind(name);
        }
    }

    // A second of a still face to begin with (the box is put on the nose, the pointer settles),
    // then the script, frame by frame at 30 a second, in one of the shipped modes.
    Outcome run(const std::string& mode, const Script& script, unsigned seed = 46, int jitter = 2) {
        ShippedRun shipped(mode);
        auto [os, clock, model, controller] = shipped.parts();
        EXPECT_EQ(controller.get_current_mode(), mode);
        const cv::Mat image(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        face_->reseed(seed);  // the same jitter whatever ran before
        auto frame = [&](const Frame& f) {
            clock.frame();
            ScriptedFace::next.reset();
            if (f.seen) ScriptedFace::next = face_->frame(f.mar, f.smile, f.dx, 0, jitter);
            speech_feed_.parts.clear();
            if (f.says_centre) speech_feed_.parts["speech"]["center box"] = true;
            model.process_frame(image);
        };
        for (const Frame& f : still(30)) frame(f);
        os->clear();
        Outcome out;
        for (size_t i = 0; i < script.size(); ++i) {
            frame(script[i]);
            out.cursor.push_back(os->cursor);
            const cv::Point nose = ScriptedFace::next ? (*ScriptedFace::next)[33] : cv::Point(-1, -1);
            out.nose.emplace_back(nose.x / 640.0, nose.y / 480.0);
            for (const auto& line : os->log()) {
                const bool left = line == "down left", right = line == "down right";
                out.left += left;
                out.right += right;
                if ((left || right) && !script[i].seen) out.unseen_clicks.push_back(i);
            }
            os->clear();
        }
        out.box_centre = {Config().get_number("events/nose_tracking/nose_box_centre_X"),
                          Config().get_number("events/nose_tracking/nose_box_centre_Y")};
        controller.close();
        return out;
    }

    static inline std::unique_ptr<test::TalkingFace> face_;
    ModuleKind kind_;
    std::map<std::string, ModuleKind*> shipped_;
    test::Feed hand_feed_, speech_feed_;
    std::unique_ptr<ModuleKind> hand_kind_ = test::make_kind("FakeHand", {"Left", "Right"}, &hand_feed_);
    std::unique_ptr<ModuleKind> speech_kind_ = test::make_kind("FakeSpeech", {"speech"}, &speech_feed_);
};

// The first frame of the script from which on the cursor never moved again.
size_t still_from(const std::vector<platform::Point>& cursor) {
    size_t from = cursor.size();
    while (from > 1 && cursor[from - 1] == cursor[from - 2]) --from;
    return cursor.size() == 0 ? 0 : from - 1;
}

TEST_F(FacesAsAWebcamSeesThem, TalkIsNoClickAHeldExpressionIsOneAndTheCursorHoldsStill) {
    // The measures this face gives: a closed mouth is far from both thresholds.
    const test::MouthMeasures neutral = test::mouth_measures(face_->neutral());
    const test::MouthMeasures smiling = test::mouth_measures(face_->smile());
    const Value head = Config().get_data_copy("modules/head");
    // A smile is the mouth widened against the face's rest, this neutral face.
    ASSERT_GT(smiling.width / neutral.width, head["smile_widening"].as_float() + 0.03);
    ASSERT_LT(smiling.mar, head["release"]["open_mouth"].as_float());

    const Frame lost{false};
    struct Row {
        const char* what;
        Script script;
        int left_min, left_max, right;
        // From this frame of the script on the absolute pointer holds still, its smoothing
        // caught up; the nose box pointer never moves, its box on the nose.
        int pointer_still_after = 10;
        // head_mouse only: the frame whose nose the box is put on last (-1: put on the first
        // face, before the script).
        int centred_at = -1;
        bool head_mouse_only = false;
    };
    const Script centre_box = talk(5, 0.65, 4) + say_centre_box();
    const int t = 300;  // ten seconds
    const Row rows[] = {
        {"a still face", still(t), 0, 0, 0},
        {"talk, the mouth opening to 0.3", talk(10, 0.3, 1), 0, 0, 0},
        {"talk, the mouth opening to 0.5", talk(10, 0.5, 2), 0, 0, 0},
        {"lively talk, the mouth opening to 0.65", talk(10, 0.65, 3), 0, 0, 0},
        {"\"center box\" after talk", centre_box + still(30), 0, 0, 0, 10, static_cast<int>(centre_box.size()) - 1,
         true},
        {"the mouth flung wide for two frames, once a second", brief_openings(10), 0, 0, 0},
        {"a wide open mouth held 0.3 s", open_mouth(0.9, 9), 1, 1, 0},
        {"lost for a frame while held", open_mouth(0.9, 9, {{3, lost}}), 1, 1, 0},
        {"lost for the two frames that would have clicked", open_mouth(0.9, 9, {{3, lost}, {4, lost}}), 1, 1, 0},
        {"lost for three frames right after the click", open_mouth(0.9, 12, {{5, lost}, {6, lost}, {7, lost}}), 1,
         1, 0},
        // Five frames in a row past the threshold come soon enough with the detector's jitter.
        {"a mouth held at the threshold", open_mouth(0.7, 150), 1, 1, 0},
        {"a broad smile held a second", smile(30), 0, 0, 1},
        {"looking away 1.5 s and back 40 px aside", still(10) + unseen(45) + still(t, 40), 0, 0, 0, 10 + 45 + 20,
         10 + 45},
    };
    for (const std::string mode : {"head_mouse", "nose_pointer"}) {
        for (const Row& row : rows) {
            if (row.head_mouse_only && mode != "head_mouse") continue;
            SCOPED_TRACE(mode + ": " + row.what);
            const Outcome out = run(mode, row.script);
            EXPECT_GE(out.left, row.left_min);
            EXPECT_LE(out.left, row.left_max);
            EXPECT_EQ(out.right, row.right);
            // A click comes of a face seen, never of one the tracker holds through a dropout.
            EXPECT_EQ(out.unseen_clicks, std::vector<size_t>{});
            EXPECT_LE(still_from(out.cursor), static_cast<size_t>(mode == "head_mouse" ? 0 : row.pointer_still_after));
            if (mode == "head_mouse" && row.centred_at >= 0) {
                EXPECT_EQ(out.box_centre, out.nose[static_cast<size_t>(row.centred_at)]);
            }
        }
    }
}
// Scripts of the faces people make, each run with a detector's jitter of 1 and 2 pixels: a smile
// held between release and threshold, talk while smiling and animated talk click nothing (or, over
// a minute of talk while smiling, once); a meant smile or open mouth held half a second clicks
// exactly once.
TEST_F(FacesAsAWebcamSeesThem, ExpressionsClickOnceWhenMeantAndNeverInTalk) {
    const test::MouthMeasures neutral = test::mouth_measures(face_->neutral());
    const test::MouthMeasures broad = test::mouth_measures(face_->smile());
    const Value head = Config().get_data_copy("modules/head");
    // The smile that puts this face's mouth midway between the smile's release and threshold.
    const double mid = (head["smile_widening"].as_float() + head["release"]["smile_widening"].as_float()) / 2;
    const double moderate = (mid - 1) / (broad.width / neutral.width - 1);
    auto with_smile = [](Script script, double smile) {
        for (Frame& f : script) f.smile = smile;
        return script;
    };
    auto held = [](Frame f, int frames) {
        Script out = still(10);
        for (int k = 0; k < frames; ++k) out.push_back(f);
        return out + still(20);
    };
    auto wavering = [] {
        Script out = still(10);
        for (int i = 0; i < 17; ++i) out = out + Script(12, Frame{true, 0, 1}) + still(6);
        return out + still(20);
    };
    struct Row {
        const char* what;
        Script script;
        int left_max, right_max;
        int left_min = 0, right_min = 0;
    };
    const Row rows[] = {
        {"a moderate smile held 10 s", held({true, 0, moderate}, 300), 0, 0},
        {"talking while smiling for a minute, phrases of 1-2 s between smiling pauses of 0.3-0.8 s",
         with_smile(phrases(60, 0.5, 7), 1), 0, 1},
        {"animated talk for a minute, the mouth opening to 0.36-0.9", talk(60, 0.9, 8), 1, 0},
        {"a smile that wavers for 10 s: 0.4 s broad, 0.2 s gone", wavering(), 0, 1, 0, 1},
        {"a smile held half a second", held({true, 0, 1}, 15), 0, 1, 0, 1},
        {"a smile held across a turn away of 7 frames", Script(30, Frame{true, 0, 1}) + unseen(7) +
                                                            Script(30, Frame{true, 0, 1}) + still(20), 0, 1, 0, 1},
        {"a smile held across a turn away of 15 frames", Script(30, Frame{true, 0, 1}) + unseen(15) +
                                                             Script(30, Frame{true, 0, 1}) + still(20), 0, 1, 0, 1},
        {"an open mouth held across a turn away of 10 frames", Script(30, Frame{true, 0.9}) + unseen(10) +
                                                                   Script(30, Frame{true, 0.9}) + still(20), 1, 0, 1, 0},
        {"a wide open mouth held half a second", held({true, 0.9}, 15), 1, 0, 1, 0},
    };
    for (const Row& row : rows) {
        for (const int jitter : {1, 2}) {
            // The meant expressions over many runs, the long ones once per jitter.
            const unsigned runs = row.script.size() < 100 ? 20 : 1;
            int exact = 0;
            for (unsigned seed = 1; seed <= runs; ++seed) {
                SCOPED_TRACE(std::string(row.what) + ", jitter " + std::to_string(jitter) + ", seed " +
                             std::to_string(seed));
                const Outcome out = run("head_mouse", row.script, seed, jitter);
                EXPECT_LE(out.left, row.left_max);
                EXPECT_LE(out.right, row.right_max);
                exact += out.left >= row.left_min && out.right >= row.right_min;
            }
            // Exactly one click in at least 95 % of the runs of a meant expression.
            EXPECT_GE(exact * 100, static_cast<int>(runs) * 95) << row.what << ", jitter " << jitter;
        }
    }
}

// --- A hand over the mouth --------------------------------------------------------------------

// The real detector on a face photo (230501201_1.jpg) covered from just under the nose past the
// chin by a real hand: the face is still found, and the shape predictor makes up a mouth under
// the hand, wider than the face's rest; that is no smile, and nothing clicks.
TEST(HandOverTheMouth, ClicksNothing) {
    load_package();
    std::map<std::string, ModuleKind*> shipped = {{"head", find_module_kind("head")},
                                                  {"hand", find_module_kind("hand")},
                                                  {"speech", find_module_kind("speech")}};
    test::Feed hand_feed, speech_feed;
    const auto hand_kind = test::make_kind("FakeHand", {"Left", "Right"}, &hand_feed);
    const auto speech_kind = test::make_kind("FakeSpeech", {"speech"}, &speech_feed);
    register_module_kind("head", HeadModule::kind());
    register_module_kind("hand", *hand_kind);
    register_module_kind("speech", *speech_kind);

    const cv::Mat face = test::face_frame("230501201_1.jpg", 0.55);
    HeadLandmarkDetector finder(640, 480);
    const std::optional<imutils::FaceShape> points = finder.find_face(finder._process_frame(face));
    ASSERT_TRUE(points);
    int runs = 0;
    for (const char* hand : {"handSrc.jpg", "handDst.jpg"}) {
        for (const test::CoverShape& shape : test::cover_shapes()) {
            const test::CoveredFace covered = test::cover_mouth(face, *points, test::hand_cutout(hand), shape);
            HeadLandmarkDetector fresh(640, 480);
            if (!covered.covers || !fresh.find_face(fresh._process_frame(covered.picture))) continue;
            SCOPED_TRACE(std::string(hand) + ", " + shape.name);
            ShippedRun run("head_mouse");
            auto [os, clock, model, controller] = run.parts();
            int clicks = 0;
            // 1.5 s of the face, 1.5 s under the hand, half a second of the face again.
            for (int i = 0; i < 105; ++i) {
                clock.frame();
                model.process_frame(i >= 45 && i < 90 ? covered.picture : face);
                for (const auto& line : os->log()) clicks += line == "down left" || line == "down right";
                os->clear();
            }
            controller.close();
            EXPECT_EQ(clicks, 0);
            if (++runs == 3) break;
        }
        if (runs == 3) break;
    }
    EXPECT_EQ(runs, 3);
    for (const auto& [name, kind] : shipped) {
        if (kind)
            register_module_kind(name, *kind);
        else
            unregister_module_kind(name);
    }
}

// --- Another face in view -------------------------------------------------------------------

// The user (face_swapped.jpg, near the camera, on the left) and, behind on the right, a second
// face: Megamind.avi's talking face, whose mouth opens wide in the film's frames 5 to 10.
class TwoFacesInView : public ::testing::Test {
protected:
    void SetUp() override {
        load_package();
        shipped_ = {{"head", find_module_kind("head")}, {"hand", find_module_kind("hand")},
                    {"speech", find_module_kind("speech")}};
        register_module_kind("head", HeadModule::kind());
        register_module_kind("hand", *hand_kind_);
        register_module_kind("speech", *speech_kind_);
        user_ = test::sample_image("face_swapped.jpg");
        cv::resize(user_, user_, cv::Size(), 0.75, 0.75, cv::INTER_AREA);
        cv::VideoCapture film(test::opencv_sample("Megamind.avi").string());
        cv::Mat raw;
        for (int n = 1; n <= 11 && film.read(raw); ++n) {
            if (n < 4) continue;
            cv::Mat small;
            cv::resize(raw, small, cv::Size(352, 258), 0, 0, cv::INTER_AREA);
            cv::flip(small, small, 1);
            other_.push_back(small);  // [0]: mouth closed; [1] to [6]: open
        }
    }
    void TearDown() override {
        for (const auto& [name, kind] : shipped_) {
            if (kind)
                register_module_kind(name, *kind);
            else
                unregister_module_kind(name);
        }
    }

    // The camera frame: the second face as in the film's frame 4 + `film`, and the user unless away.
    cv::Mat frame(bool user, size_t film) const {
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        other_.at(film).copyTo(frame(cv::Rect(cv::Point(288, 0), other_[film].size())));
        if (user) user_.copyTo(frame(cv::Rect(cv::Point(20, 220), user_.size())));
        return frame;
    }

    struct Outcome {
        double strayed = 0;  // the pointer's furthest distance from where it was before the user looked away
        int clicks = 0;
        bool user_followed = true;  // the head module wrote the user's face whenever the user was in view
    };

    // Two thirds of a second of both faces, the user away for `away` frames while the other face
    // opens its mouth wide, then two thirds of a second of both faces again.
    Outcome run(const std::string& mode, int away) {
        ShippedRun shipped(mode);
        auto [os, clock, model, controller] = shipped.parts();
        Outcome out;
        auto step = [&](bool user, size_t film) {
            clock.frame();
            const RawData raw = model.process_frame(frame(user, film));
            const LandmarkMapPtr head = raw.get_data("head");
            if (user && (!head || head->get("nose_point")->at(0) > 0.45)) out.user_followed = false;
            for (const auto& line : os->log()) out.clicks += line == "down left" || line == "down right";
            os->clear();
        };
        for (int i = 0; i < 20; ++i) step(true, 0);
        const platform::Point before = os->cursor;
        auto stray = [&] {
            out.strayed = std::max(out.strayed, std::hypot(os->cursor.x - before.x, os->cursor.y - before.y));
        };
        for (int i = 0; i < away; ++i) {
            step(false, 1 + std::min(i, 5));
            stray();
        }
        for (int i = 0; i < 20; ++i) {
            step(true, 0);
            stray();
        }
        controller.close();
        return out;
    }

    cv::Mat user_;
    std::vector<cv::Mat> other_;
    std::map<std::string, ModuleKind*> shipped_;
    test::Feed hand_feed_, speech_feed_;
    std::unique_ptr<ModuleKind> hand_kind_ = test::make_kind("FakeHand", {"Left", "Right"}, &hand_feed_);
    std::unique_ptr<ModuleKind> speech_kind_ = test::make_kind("FakeSpeech", {"speech"}, &speech_feed_);
};

// The user glances away while the other face opens its mouth: the pointer stays where the user
// left it, nothing clicks, and the user's face is followed again as it comes back.
TEST_F(TwoFacesInView, AGlanceAwayHandsNothingToTheOtherFace) {
    for (const std::string mode : {"head_mouse", "nose_pointer"})
        for (int away : {3, 8, 36}) {
            SCOPED_TRACE(mode + ", the user away " + std::to_string(away) + " frames");
            const Outcome out = run(mode, away);
            EXPECT_LE(out.strayed, 30);
            EXPECT_EQ(out.clicks, 0);
            EXPECT_TRUE(out.user_followed);
        }
}

}  // namespace
}  // namespace zv
