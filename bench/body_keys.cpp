// Game keys and the in-air keyboard on the frame thread.
//  - ModeTwoKeyDelay: 10 s of gamepad Mode 2 play at 30 frames a second with the scan-code
//    library's real pause (100 ms): walking holds two keys (a key down for each every 133 ms) and
//    a button is touched every second. Reports the worst and the mean time from posting a key
//    operation to its reaching the system; the target is under one frame (33 ms).
//  - KeySelection: one `key_selection` call with both hands over the shipped keyboard.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "scripts/gesture_event_handlers/exercise_display.h"
#include "scripts/gesture_event_handlers/extremity_circles.h"
#include "scripts/gesture_event_handlers/gamepad_actions.h"
#include "scripts/gesture_event_handlers/in_air_keyboard.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/gesture_event_handlers/transcription.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

// Notes when each key operation reaches the system.
class TimedOS : public platform::RecordingOS {
public:
    void key_down(const platform::Key& key) override {
        stamp();
        RecordingOS::key_down(key);
    }
    void key_up(const platform::Key& key) override {
        stamp();
        RecordingOS::key_up(key);
    }
    std::vector<Clock::time_point> sent() {
        std::lock_guard lock(m_);
        return sent_;
    }

private:
    void stamp() {
        std::lock_guard lock(m_);
        sent_.push_back(Clock::now());
    }
    std::mutex m_;
    std::vector<Clock::time_point> sent_;
};

void ModeTwoKeyDelay(benchmark::State& state) {
    test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    auto os = std::make_shared<TimedOS>();  // the real 100 ms pause
    platform::ScopedOS scoped(os);
    View view{View::Settings{480, 640, "bench"}, true, true};
    ExerciseDisplay display(view);
    ExtremityCircles circles(view);
    GamepadActions gamepad(display, circles);
    gamepad.set_displays({"left_walking", "right_walking", "up_button"});

    for (auto _ : state) {
        std::vector<Clock::time_point> posted;
        auto post = [&](size_t operations) { posted.insert(posted.end(), operations, Clock::now()); };
        const std::vector<std::string> walk{"w", "a"};
        const auto frame = std::chrono::microseconds(33333);
        const auto start = Clock::now();
        post(2);
        gamepad.walking_trigger_action(1, walk);
        for (int f = 1; f < 300; ++f) {
            std::this_thread::sleep_until(start + f * frame);
            if (f % 4 == 0) {
                post(2);
                gamepad.held_action(walk);
            }
            if (f % 30 == 10) {
                post(1);
                gamepad.extremity_trigger_action("up_button", f / 30, "up");
            }
            if (f % 30 == 13) {
                post(1);
                gamepad.extremity_release_action("up_button", f / 30 + 1, "up");
            }
        }
        post(2);
        gamepad.walking_release_action(walk);
        platform::output_worker().drain();

        const auto sent = os->sent();
        double worst = 0, total = 0;
        for (size_t i = 0; i < posted.size() && i < sent.size(); ++i) {
            const double ms = std::chrono::duration<double, std::milli>(sent[i] - posted[i]).count();
            worst = std::max(worst, ms);
            total += ms;
        }
        state.counters["operations"] = static_cast<double>(posted.size());
        state.counters["worst_delay_ms"] = worst;
        state.counters["mean_delay_ms"] = posted.empty() ? 0 : total / posted.size();
    }
}
BENCHMARK(ModeTwoKeyDelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void KeySelection(benchmark::State& state) {
    test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    folder.copy_shipped("in_air_keyboard.json");
    auto os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped(os);
    View view{View::Settings{480, 640, "bench"}, true, true};
    InAirKeyboard keyboard(view, std::make_shared<keyboard::Keyboard>(), std::make_shared<Transcriber>(&view));
    // Both hands over keys, neither clicking: the usual frame.
    const FingertipMap hands{{"dom_hand", {Fingertip{0.31, 0.45, "index_tip"}}},
                             {"off_hand", {Fingertip{0.62, 0.58, "index_tip"}}}};
    for (auto _ : state) keyboard.key_selection(hands);
}
BENCHMARK(KeySelection);

}  // namespace
