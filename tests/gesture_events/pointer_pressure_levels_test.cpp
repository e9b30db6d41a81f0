// The palm height's two uses in the hand modes, with the shipped settings, from the event to the
// operating system: the area-of-interest level (a person leaning a little must not swing the
// cursor) and the pen's pressure (nearer presses harder, each stroke from its own first frame).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "scripts/gesture_event_handlers/area_of_interest.h"
#include "scripts/gesture_event_handlers/desktop_mouse.h"
#include "scripts/gesture_event_handlers/monitor_tracker.h"
#include "scripts/gesture_events/palm_height_change_event.h"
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

}  // namespace
}  // namespace zv
