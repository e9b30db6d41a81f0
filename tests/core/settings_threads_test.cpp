// Settings read by the model's module workers while an editor writes into the same settings.
// Meant for the ThreadSanitizer build as much as for the plain one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scripts/core/model.h"
#include "scripts/hand_module/hand_position.h"
#include "scripts/head_module/head_position.h"
#include "scripts/tools/config.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

TEST(SettingsAndWorkers, PositionsReadSettingsWhileAnEditorWrites) {
    test::TempDataFolder data;
    data.copy_shipped("config.json");
    test::Feed hand_feed, head_feed;  // no landmarks: each position reads its settings only
    auto hand_kind = test::make_kind("FakeHand", {"Left"}, &hand_feed);
    auto head_kind = test::make_kind("FakeHead", {"head"}, &head_feed);
    hand_kind->position_class = position_class<HandPosition>();
    head_kind->position_class = position_class<HeadPosition>();
    Model model;
    model.add_module("hand", std::make_shared<Module>(*hand_kind));
    model.add_module("head", std::make_shared<Module>(*head_kind));
    model.add_gesture("hand", "pinch", {Primitive("index_pinched", true)});
    model.add_gesture("head", "smile", {Primitive("smiling", true)});

    ConfigEditor& editor = Config().get_editor();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            editor.update("modules/head/smiling", i % 2 ? "0.4" : "0.5");
            editor.update("modules/hand/position_pinch_sensitivity", i % 2 ? "0.2" : "0.3");
        }
    });
    const cv::Mat image = cv::Mat::zeros(4, 4, CV_8UC3);
    for (int frame = 0; frame < 300; ++frame) model.process_frame(image);
    done = true;
    writer.join();
    EXPECT_EQ(hand_feed.runs, 300);
    EXPECT_EQ(head_feed.runs, 300);
}

}  // namespace
}  // namespace zv
