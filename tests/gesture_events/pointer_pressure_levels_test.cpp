// The palm height's two uses in the hand modes, with the shipped settings, from the event to the
// operating system: the area-of-interest level (a person leaning a little must not swing the
// cursor) and the pen's pressure (nearer presses harder, each stroke from its own first frame).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/desktop_pen.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_events/palm_height_change_event.h"
#include "scripts/gesture_events/pen_drag_event.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/tools/view.h"
#include "tests/gesture_events/event_stage.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

using test::FakeBodyPart;
using test::hand;
using test::Stage;

// Binds an event's triggers to a handler's functions of the given names.
template <class Handler>
void bind(SimpleGestureEvent& event, Handler& handler, const std::vector<std::pair<std::string, std::string>>& names) {
    const auto table = handler.handler_functions();
    TriggerFunctions funcs;
    for (const auto& [trigger, function] : names)
        for (const auto& [name, f] : table)
            if (name == function) funcs.emplace_back(trigger, f.func);
    ASSERT_EQ(funcs.size(), names.size());
    event.set_trigger_functions(funcs);
}

// A tracker's wobble, the same on every run: uniform in [-amplitude, amplitude].
class Jitter {
public:
    explicit Jitter(double amplitude) : amplitude_(amplitude) {}
    double operator()() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return amplitude_ * (static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53) * 2 - 1);
    }

private:
    double amplitude_;
    uint64_t state_ = 42;
};

// The shipped config.json in a data folder of the test's own.
struct ShippedConfig {
    ShippedConfig() {
        data.copy_shipped("config.json");
        set_data_folder(data.path().string());
    }
    test::TempDataFolder data;
};

class ShippedPointer : public ::testing::Test {
protected:
    std::shared_ptr<platform::RecordingOS> rec = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{rec};
    ShippedConfig shipped;
    View view{View::Settings{480, 640, "pointer"}, true, true};
    MonitorTracker tracker;
    AreaOfInterest aoi{view, tracker};
    FakeBodyPart right{"Right"};
};

// The cursor held at one place of the picture while the palm height wanders: the area of interest
// changes only for a real lean, once.
TEST_F(ShippedPointer, LeaningALittleAroundALevelKeepsTheCursorStill) {
    struct Row {
        const char* what;
        double start;                       // palm height of the first 20 frames (settles a level)
        std::function<double(int)> palm;    // then, frame by frame
        double jitter;
        std::vector<long> levels;           // level changes after the start
    };
    auto drift = [](int f) { return 0.18 + 0.006 * std::sin(f * 2 * M_PI / 45); };
    const Row rows[] = {
        {"drifting 0.174-0.186 in the level above 0.18", 0.2, drift, 0.0, {}},
        {"the same with the tracker's jitter", 0.2, drift, 0.004, {}},
        {"and twice the jitter", 0.2, drift, 0.008, {}},
        {"drifting in the level below 0.18", 0.16, drift, 0.008, {}},
        {"leaning in across 0.18", 0.16, [](int) { return 0.21; }, 0.004, {2}},
        {"leaning back across 0.18", 0.21, [](int) { return 0.155; }, 0.004, {1}},
        {"leaning in, then back", 0.16, [](int f) { return f < 60 ? 0.21 : 0.155; }, 0.004, {2, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto event = std::make_shared<PalmHeightChangeEvent>();
        std::vector<long> levels;
        HandlerFunc set_level = aoi.handler_functions().at(0).second;
        int frame = 0;
        event->set_trigger_functions({{"level_change", [&](const TriggerArgs& a) {
                                           if (frame >= 20 && a.has(0)) levels.push_back(static_cast<long>(a[0].as_number()));
                                           set_level.func(a);
                                       }}});
        event->set_bodypart_names({{"Right", "hand"}});
        AOIMouse mouse(aoi);
        Stage stage(event, {&right});
        stage.add();
        GesturePtr facing = right.gesture("facing_camera");
        Jitter jitter(row.jitter);
        std::set<std::pair<int, int>> held_at;
        for (frame = 0; frame < 320; ++frame) {
            right.show(hand((frame < 20 ? row.start : row.palm(frame - 20)) + jitter()));
            stage.frame(frame == 0 ? std::vector<GesturePtr>{facing} : std::vector<GesturePtr>{});
            mouse.move_cursor(0.7, 0.3);
            if (frame >= 300) held_at.insert({rec->cursor_position().x, rec->cursor_position().y});
        }
        EXPECT_EQ(levels, row.levels);
        EXPECT_EQ(held_at.size(), 1u);  // the cursor holds still at the end
        stage.remove();
    }
}

class ShippedPen : public ShippedPointer {
protected:
    ShippedPen() {
        bind(*event, pen,
             {{"press", "press"}, {"update", "update_pen"}, {"update_pressure", "update_pressure"},
              {"release", "release"}});
        event->set_bodypart_names({{"Right", "hand"}});
        stage.add();
        rec->clear();
    }
    // One stroke: the palm heights of its frames, then a frame with the fingers apart.
    void stroke(const std::vector<double>& palms) {
        GesturePtr pinch = right.gesture("index_pinch");
        for (size_t i = 0; i < palms.size(); ++i) {
            right.show(hand(palms[i]));
            stage.frame(i == 0 ? std::vector<GesturePtr>{pinch} : std::vector<GesturePtr>{});
        }
        stage.frame({}, {pinch});
    }
    // The pressure of every pen frame sent, by kind: "d" down, "m" moved, "u" up.
    std::vector<std::pair<char, uint32_t>> frames() const {
        std::vector<std::pair<char, uint32_t>> out;
        for (const auto& f : rec->pen_frames())
            out.push_back({f.pointerInfo.pointerFlags == platform::pointer::DOWN_FLAGS     ? 'd'
                           : f.pointerInfo.pointerFlags == platform::pointer::UPDATE_FLAGS ? 'm'
                                                                                           : 'u',
                           f.pressure});
        return out;
    }
    DesktopPenInput pen{aoi};
    std::shared_ptr<PenDragEvent> event = std::make_shared<PenDragEvent>("index_pinch");
    Stage stage{event, {&right}};
};

// Shipped: no pressure with the palm 0.1 of the picture high or less (a little over a metre from a
// usual webcam), full at 0.3 (about 40 cm), in proportion between.
TEST_F(ShippedPen, PressureFollowsTheHandAcrossItsRange) {
    struct Row {
        double palm;
        uint32_t pressure;
    };
    const Row rows[] = {{0.06, 0}, {0.1, 0}, {0.12, 102}, {0.15, 256}, {0.2, 512},
                        {0.25, 768}, {0.29, 972}, {0.3, 1024}, {0.4, 1024}};
    for (const auto& row : rows) {
        rec->clear();
        stroke({row.palm});
        const auto sent = frames();
        ASSERT_EQ(sent.size(), 3u) << row.palm;  // down, moved, up
        EXPECT_EQ(sent[0].first, 'd');
        EXPECT_NEAR(sent[0].second, row.pressure, 1) << row.palm;
        EXPECT_NEAR(sent[1].second, row.pressure, 1) << row.palm;
    }
    // Coming nearer during a stroke presses harder from the frame it happens.
    rec->clear();
    stroke({0.12, 0.16, 0.2, 0.24, 0.28, 0.32});
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 8u);
    for (size_t i = 2; i < 7; ++i) EXPECT_GT(sent[i].second, sent[i - 1].second) << i;
    EXPECT_EQ(sent[6].second, 1024u);
}

TEST_F(ShippedPen, EveryStrokeGoesDownWithItsOwnPressure) {
    stroke({0.28, 0.28});
    stroke({0.12, 0.12});
    const auto sent = frames();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0].first, 'd');
    EXPECT_NEAR(sent[0].second, 921, 1);  // its own, not the handler's starting 500
    EXPECT_EQ(sent[4].first, 'd');
    EXPECT_NEAR(sent[4].second, 102, 1);  // not the stroke before's 921
}

// A config.json from before holds depths that no palm reaches: it says so and the pen presses
// fully, as it always did with them.
TEST_F(ShippedPointer, PenDepthsNoHandReachesAreExplained) {
    Config().get_editor().update("handlers/pen/max_depth", -0.05);
    Config().get_editor().update("handlers/pen/min_depth", -0.15);
    Config().get_editor().update("handlers/pen/depth_range", 0.1);
    testing::internal::CaptureStdout();
    PenDragEvent event("index_pinch");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("\"handlers/pen/max_depth\""), std::string::npos) << said;
    EXPECT_NE(said.find("-0.05"), std::string::npos) << said;
    EXPECT_EQ(event._calculate_pressure(0.2), 1024);
}

}  // namespace
}  // namespace zv
