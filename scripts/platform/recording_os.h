#pragma once
// A backend that sends nothing and records every call, for tests. Every call appends one line
// to `log()`:
//   "move X Y"                          cursor set (relative moves show as get + set)
//   "down BUTTON" / "up BUTTON"         mouse buttons ("left", "right", "middle")
//   "scroll DX DY"                      wheel notches as given (shortest text: "0", "2.5");
//                                       a scroll of (0, 0) sends nothing and is not recorded
//   "key_down VOCAB:KEY" / "key_up VOCAB:KEY"   VOCAB chord|scan|controller, KEY as key_text()
//   "type TEXT"                         typed text, unchanged
//   "touch_init MAX FEEDBACK", "touch N" (frame of N contacts, see touch_frames())
//   "pen_device TYPE MAX FEEDBACK", "pen" (see pen_frames())
//   "open URL"
//   "beep FREQUENCY MS"
// The cursor starts at (960, 540) of one 1920x1080 monitor; tests set `cursor`, `monitors`,
// `screen` and the results that touch and pen injection give.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "scripts/platform/os.h"

namespace zv::platform {

class RecordingOS : public OS {
public:
    RecordingOS();

    Point cursor_position() override;
    void set_cursor_position(Point p) override;
    void button_down(Button b) override;
    void button_up(Button b) override;
    void scroll(double dx, double dy) override;
    void key_down(const Key& key) override;
    void key_up(const Key& key) override;
    void type_text(const std::string& text) override;
    std::vector<WorkArea> monitor_work_areas() override;
    Size screen_size() override;
    WorkArea virtual_desktop() override;
    bool initialize_touch_injection(uint32_t max_count, uint32_t feedback_mode) override;
    bool inject_touch_input(const std::vector<PointerTouchInfo>& contacts) override;
    PointerDevice create_synthetic_pointer_device(uint32_t pointer_type, uint32_t max_count,
                                                  uint32_t feedback_mode) override;
    bool inject_synthetic_pointer_input(PointerDevice device, const PointerPenInfo& info) override;
    std::string last_error_text() override;
    // Records "beep FREQUENCY MS" and returns at once.
    void beep(int frequency, int ms) override;

    std::vector<std::string> log() const;
    // When each line of the log was recorded, on the monotonic clock.
    std::vector<std::chrono::steady_clock::time_point> times() const;
    std::vector<std::vector<PointerTouchInfo>> touch_frames() const;
    std::vector<PointerPenInfo> pen_frames() const;
    std::vector<PointerDevice> pen_frame_devices() const;
    void clear();

    // Settings of the fake system (set them before the calls they affect).
    Point cursor{960, 540};
    std::vector<WorkArea> monitors{{0, 0, 1920, 1080}};
    Size screen{1920, 1080};
    WorkArea desktop{0, 0, 1920, 1080};
    bool touch_init_result = true;
    bool touch_inject_result = true;
    // Results of the next touch injections, in order; `touch_inject_result` once used up.
    std::deque<bool> touch_inject_results;
    PointerDevice pen_device = 1;  // what device creation returns (0: refused)
    bool pen_inject_result = true;
    std::string error_text = "The parameter is incorrect.";
    // When >= 0: the key down after that many successful ones throws a RuntimeError.
    int fail_key_down_after = -1;
    // When >= 0: the key up of that number (0: the first since `clear`) throws a RuntimeError;
    // the others succeed.
    int fail_key_up_at = -1;
    bool launch_result = true;  // false: every launch fails at once

protected:
    void launch_url(const std::string& url, std::function<void()> failed) override;

private:
    void record(std::string line);
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::vector<std::vector<PointerTouchInfo>> touch_frames_;
    std::vector<PointerPenInfo> pen_frames_;
    std::vector<PointerDevice> pen_devices_;
    int key_downs_ = 0;
    int key_ups_ = 0;
};

}  // namespace zv::platform
