// Settings read by the model's module workers while an editor writes into the same settings.
// Meant for the ThreadSanitizer build as much as for the plain one.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "scripts/core/model.h"
#include "scripts/hand_module/hand_position.h"
#include "scripts/head_module/head_position.h"
#include "scripts/tools/config.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

// A face of 68 points on a circle and its nose, in every frame: the face position then
// compares its measures with the head settings.
class FaceDetector : public LandmarkDetector {
public:
    void get_raw_data(RawData& raw_data, const cv::Mat&) override {
        for (int i = 0; i < 68; ++i)
            raw_data.add_landmark("head", std::to_string(i),
                                  Coords{100 + 10 * std::cos(i * 0.09), 100 + 10 * std::sin(i * 0.09)});
        raw_data.add_landmark("head", "nose_point", Coords{0.5, 0.5});
    }
};

TEST(SettingsAndWorkers, PositionsReadSettingsWhileAnEditorWrites) {
    test::TempDataFolder data;
    data.copy_shipped("config.json");
    test::Feed hand_feed;  // no hand: its position reads its settings only
    auto hand_kind = test::make_kind("FakeHand", {"Left"}, &hand_feed);
    hand_kind->position_class = position_class<HandPosition>();
    ModuleKind head_kind;
    head_kind.name = "FaceOnly";
    head_kind.tracker_names = {"head"};
    head_kind.position_class = position_class<HeadPosition>();
    head_kind.landmark_detector_class = landmark_detector_class<FaceDetector>();
    Model model;
    model.add_module("hand", std::make_shared<Module>(*hand_kind));
    model.add_module("head", std::make_shared<Module>(head_kind));
    model.add_gesture("hand", "pinch", {Primitive("index_pinched", true)});
    model.add_gesture("head", "smile", {Primitive("smiling", true)});

    ConfigEditor& editor = Config().get_editor();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            editor.update("modules/head/smile_widening", i % 2 ? "1.1" : "1.2");
            editor.update("modules/hand/position_pinch_sensitivity", i % 2 ? "0.2" : "0.3");
        }
    });
    const cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC3);
    for (int frame = 0; frame < 300; ++frame) model.process_frame(image);
    done = true;
    writer.join();
    EXPECT_EQ(hand_feed.runs, 300);
}

}  // namespace
}  // namespace zv
