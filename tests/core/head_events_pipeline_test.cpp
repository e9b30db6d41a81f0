// The head events on real pixels: the real head module finds a face photo that moves across a
// camera-sized frame, and the real model, event mapper, mode controller and handlers turn it into
// pointer steps, pointer positions and overlays. The re-centring phrase comes from a fake speech
// module (no microphone here).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <sstream>

#include "scripts/gesture_event_handlers/nose_box.h"
#include "scripts/head_module/head_module.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"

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

}  // namespace
}  // namespace zv
