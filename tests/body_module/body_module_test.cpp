/*
 * Exercises the body module from registration through shared set-up to gestures on real pictures
 * and video. The classifier and the smoother are static members of BodyPosition, and the module
 * kind keeps its own pre-initialised flag, so state outlives a single test and the tests clear or
 * replace what they depend on. The picture tests load the class settings, pre-initialise the kind
 * and then create modules. From there a frame passes through the module into the tracker's current
 * position, and the smoother's window shows whether that frame was classified.
 */
#include "scripts/body_module/body_module.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <map>
#include <numeric>

#include "scripts/body_module/body_gesture.h"
#include "scripts/body_module/body_position.h"
#include "scripts/body_module/classification/pose_sample_generator.h"
#include "scripts/core/errors.h"
#include "scripts/core/model.h"
#include "scripts/package.h"
#include "scripts/tools/config.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"
#include "tests/support/paths.h"
#include "tests/support/stepped_clock.h"

namespace zv {
namespace {

TEST(BodyModule, KindNamesOneBodyTracker) {
    ModuleKind& kind = BodyModule::kind();
    EXPECT_EQ(kind.name, "BodyModule");
    EXPECT_EQ(kind.tracker_names, NameSet{"body"});
}

TEST(BodyModule, LoadingTheSystemReadsTheBodySettingsAndRegistersTheKind) {
    test::TempDataFolder data;
    data.copy_shipped("config.json");
    data.add_empty_speech_model();
    // The mode has to be in the configuration before load_package runs, since loading is what
    // copies it into BodyPosition's class settings.
    Config().get_editor().update("modules/body/mode", Value("equipment"));
    _reset_loaded_packages();
    load_package();
    EXPECT_EQ(find_module_kind("body"), &BodyModule::kind());
    EXPECT_EQ(BodyPosition::exercise_mode(), "equipment");
    EXPECT_EQ(BodyPosition::exercise_primitives(), (NameSet{"bicep_curl", "idle", "shoulder_press"}));
    EXPECT_TRUE(BodyPosition::extremity_primitives().count("left_walking"));

    // Without the exercises of the configured mode the system does not start.
    Config().get_editor().update("modules/body/mode", Value("dance"));
    // Without this reset the packages would still count as loaded from the first half, and the
    // changed mode would not be read.
    _reset_loaded_packages();
    EXPECT_EQ(test::parts_of(load_package),
              (std::vector<std::string>{"JSON path does not exist: ", "body_gestures/exercises/dance"}));
    // The failed body package is not recorded as loaded, while the packages loaded before it stay
    // in the list, hence the reset that follows.
    EXPECT_EQ(loaded_packages().back(), "hand_module");
    _reset_loaded_packages();
}

TEST(BodyModule, PreInitialisationBuildsTheSharedObjectsOnceAndAgainAfterAFailure) {
    ModuleKind& kind = BodyModule::kind();
    // Another test in the same process may already have built these objects, so the flag and both
    // pointers are cleared to make the first call here do real work.
    kind._reset_pre_initialized();
    BodyPosition::pose_classification.reset();
    BodyPosition::filtered_pose_classification.reset();
    test::TempDataFolder data;
    data.write("config.json", test::kBodyConfig);

    testing::internal::CaptureStdout();
    // The data folder holds a configuration but no body models yet. The failure must leave the
    // flag unset, or the second call would skip the building and leave the classifier null.
    EXPECT_THROW(kind.pre_initialize(), FileNotFoundError);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(kind.is_pre_initialized());
    EXPECT_FALSE(BodyPosition::pose_classification);

    data.link_models("body");
    testing::internal::CaptureStdout();
    kind.pre_initialize();
    const auto classifier = BodyPosition::pose_classification;
    const auto smoother = BodyPosition::filtered_pose_classification;
    // Creating modules, even after an earlier one is destroyed, must reuse the shared objects.
    // Output is still being captured, so a rebuild would show up as a repeated heading.
    ModulePtr first = kind.create();
    first.reset();
    ModulePtr second = kind.create();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Pose Classes for no_equipment mode: ['idle', 'jumping_jack_closed'"), 0u) << out;
    std::map<std::string, size_t> rows;  // every generated sample, by mode
    // Each sample is one line of a generated file, so counting newlines per mode gives the totals
    // the output must report.
    for (const auto& file : pose_samples::generate())
        rows[file.mode] += static_cast<size_t>(std::count(file.content.begin(), file.content.end(), '\n'));
    for (const char* mode : {"no_equipment", "equipment"})
        EXPECT_NE(out.find("Number of samples for " + std::string(mode) + " mode: " + std::to_string(rows[mode]) + "\n"),
                  std::string::npos)
            << out;
    // The search from 1 skips the heading at position 0, so the next heading found must be the one
    // for equipment.
    EXPECT_EQ(out.find("Pose Classes", 1), out.find("Pose Classes for equipment"));  // once per mode
    EXPECT_TRUE(kind.is_pre_initialized());
    EXPECT_EQ(BodyPosition::pose_classification, classifier);
    EXPECT_EQ(BodyPosition::filtered_pose_classification, smoother);
    EXPECT_TRUE(dynamic_cast<BodyModule*>(second.get()));
}

TEST(BodyGesture, SaysItsName) {
    auto tracker = std::make_shared<PositionTracker>("body", PositionClass());
    testing::internal::CaptureStdout();
    BodyGesture gesture("walking_left_state", [](const Position*) { return true; }, tracker);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gesture type:  walking_left_state\n");
}

// The real module on the shipped configuration and the generated samples.
class BodyModuleOnPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        BodyPosition::load_class_config();
        testing::internal::CaptureStdout();
        BodyModule::kind().pre_initialize();
        testing::internal::GetCapturedStdout();
    }
    // A fresh smoother gives every test an empty window, so sizes can be compared without votes
    // left by the test before.
    void SetUp() override { BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>(); }
    static const std::deque<ClassificationResult>& window() {
        return BodyPosition::filtered_pose_classification->window_data;
    }
};

TEST_F(BodyModuleOnPictures, TheModelFollowsAPersonThroughTheVideo) {
    Model model;
    const ModulePtr module = BodyModule::kind().create();
    model.add_module("body", module);
    model.add_gesture("body", "walking_left_state", {Primitive("walking_left", true)});
    model.add_gesture("body", "walking_right_state", {Primitive("walking_right", true)});
    model.add_gesture("body", "left_walking_extremity", {Primitive("left_walking", true)});
    const PositionTrackerPtr tracker = module->get_position_trackers().at("body");
    cv::VideoCapture video(test::opencv_sample("vtest.avi").string());
    cv::Mat frame, mirrored;
    int without = 0, full = 0, unseen = 0;
    PositionPtr last_seen;
    // The small addition guards the truncation: a product of 5.9999999 would become 5 without it
    // and is 6 with it. A dropout of 0.2 seconds gives 6 bridged frames.
    bool classified = false;  // the current position's exercise states came from a full pose
    // The frames (at 30 a second) for which a lost body keeps its last position.
    const int bridged = static_cast<int>(Config().get_seconds("modules/body/dropout_time") * 30 + 1e-6);
    test::SteppedClock clock;
    for (int i = 0; i <= 330 && video.read(frame); ++i) {
        // Skipped frames are still read, because the video is decoded in order, but they neither
        // advance the clock nor reach the model.
        if (i < 150) continue;
        cv::flip(frame, mirrored, 1);
        clock.frame();
        const size_t before = window().size();
        const RawData raw = model.process_frame(mirrored);
        const LandmarkMapPtr body = raw.get_data("body");
        const PositionPtr position = tracker->get_current_position();
        unseen = body ? 0 : unseen + 1;
        if (body) last_seen = position;
        if (!body) {
            ++without;
            // A body lost for a few frames keeps its last position; lost longer, it has none.
            if (last_seen && unseen <= bridged) {
                EXPECT_TRUE(position->is_held()) << i;
                for (const char* name : {"walking_left", "walking_right", "idle", "left_walking"})
                    EXPECT_EQ(position->get_primitive(name), last_seen->get_primitive(name)) << i << " " << name;
            } else {
                EXPECT_EQ(position->get_sight(), Sight::lost) << i;
                for (const char* name : {"walking_left", "walking_right", "idle", "left_walking"})
                    EXPECT_FALSE(position->get_primitive(name)) << i << " " << name;
                // Reset on a real loss, not during the bridged frames, so a short gap continues
                // the smoothing and a long one restarts it.
                classified = false;
            }
            EXPECT_EQ(window().size(), before) << i;
        } else if (body->size() < 38) {
            // Fewer than 38 points means the 33 pose points are missing beside the five
            // extremities, so there is nothing to classify and the next full pose starts afresh.
            classified = false;
        } else {
            ++full;
            // The smoothing goes on from the frame before, or starts afresh after a gap.
            ASSERT_EQ(window().size(), classified ? std::min<size_t>(before + 1, 10) : 1) << i;
            classified = true;
            const ClassificationResult& votes = window().front();
            EXPECT_EQ(std::accumulate(votes.begin(), votes.end(), 0, [](int s, const auto& e) { return s + e.second; }),
                      10)
                << i;
            EXPECT_TRUE(position->get_primitive(votes.begin()->first).has_value()) << i;
            EXPECT_TRUE(position->get_primitive("left_walking").has_value()) << i;
        }
    }
    // Both counts must be positive, otherwise the checks inside the loop could pass without ever
    // having run.
    EXPECT_GT(without, 0);
    EXPECT_GT(full, 0);
}

TEST_F(BodyModuleOnPictures, AStandingManIsIdleAmongTheWalkingStates) {
    ModulePtr module = BodyModule::kind().create();
    module->add_gesture("walking_left_state", {Primitive("walking_left", true)});
    module->add_gesture("walking_right_state", {Primitive("walking_right", true)});
    RawData raw;
    module->update_and_get_activated_gestures(raw, test::sample_image("basketball1.png"));
    ASSERT_EQ(window().size(), 1u);
    const ClassificationResult& votes = window().front();
    // Compares by vote count, as the default order of pairs would look at the class name first.
    const auto best = std::max_element(votes.begin(), votes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(best->first, "idle");
    for (const auto& [name, count] : votes) std::cout << name << "=" << count << " ";
    std::cout << "\n";
}

}  // namespace
}  // namespace zv
