/*
 * Stands in for the system in tests by turning output calls into text lines with a time for each,
 * and by answering from settable fields. Calls build their line and hand it to `record`, which
 * takes the mutex itself; touch and pen injections also keep their full frame data beside the log.
 * The readers return copies made under that mutex, so a test can inspect them while other threads
 * go on recording.
 */
#include "scripts/platform/recording_os.h"

#include <sstream>

#include "scripts/core/errors.h"

namespace zv::platform {

namespace {
// Fifteen significant digits keep 1234567.5 as it is, where the default six would give
// 1.23457e+06, and still hide binary noise: 0.1 + 0.2 prints as 0.3.
std::string number(double v) {
    std::ostringstream out;
    out.precision(15);
    out << v;
    return out.str();
}
}  // namespace

RecordingOS::RecordingOS() { set_library_pause(std::chrono::milliseconds(0)); }

// Locks `mutex_`, which is not recursive, so callers must leave their own locked block first. Both
// vectors grow under one lock, which keeps `times_[i]` the moment of `log_[i]`.
void RecordingOS::record(std::string line) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(line));
    times_.push_back(std::chrono::steady_clock::now());
}

Point RecordingOS::cursor_position() {
    std::lock_guard lock(mutex_);
    return cursor;
}

void RecordingOS::set_cursor_position(Point p) {
    {
        std::lock_guard lock(mutex_);
        cursor = p;
    }
    record("move " + std::to_string(p.x) + " " + std::to_string(p.y));
}

void RecordingOS::button_down(Button b) { record(std::string("down ") + button_name(b)); }
void RecordingOS::button_up(Button b) { record(std::string("up ") + button_name(b)); }

void RecordingOS::scroll(double dx, double dy) {
    if (dx == 0 && dy == 0) return;
    record("scroll " + number(dx) + " " + number(dy));
}

void RecordingOS::key_down(const Key& key) {
    {
        std::lock_guard lock(mutex_);
        // With a setting of 2, the downs that find `key_downs_` at 0 and 1 pass and the third
        // throws. A refused down is neither counted nor logged, so later ones are refused too
        // while the setting stands.
        if (fail_key_down_after >= 0 && key_downs_ >= fail_key_down_after)
            throw RuntimeError("key down refused");
        ++key_downs_;
    }
    record(std::string("key_down ") + vocabulary_name(key.vocabulary) + ":" + key_text(key));
}

void RecordingOS::key_up(const Key& key) {
    {
        std::lock_guard lock(mutex_);
        // A refused up is counted as well, so the failure does not repeat: with 0 the first up
        // throws and the next compares 1.
        if (key_ups_++ == fail_key_up_at) throw RuntimeError("key up refused");
    }
    record(std::string("key_up ") + vocabulary_name(key.vocabulary) + ":" + key_text(key));
}

void RecordingOS::type_text(const std::string& text) { record("type " + text); }

std::vector<WorkArea> RecordingOS::monitor_work_areas() {
    std::lock_guard lock(mutex_);
    return monitors;
}

Size RecordingOS::screen_size() {
    std::lock_guard lock(mutex_);
    return screen;
}

WorkArea RecordingOS::virtual_desktop() {
    std::lock_guard lock(mutex_);
    return desktop;
}

bool RecordingOS::initialize_touch_injection(uint32_t max_count, uint32_t feedback_mode) {
    record("touch_init " + std::to_string(max_count) + " " + std::to_string(feedback_mode));
    return touch_init_result;
}

bool RecordingOS::inject_touch_input(const std::vector<PointerTouchInfo>& contacts) {
    bool result;
    {
        std::lock_guard lock(mutex_);
        // The frame is kept even when the answer is false, so a test can see what was attempted.
        touch_frames_.push_back(contacts);
        if (!touch_inject_results.empty()) {
            result = touch_inject_results.front();
            touch_inject_results.pop_front();
        } else {
            result = touch_inject_result;
        }
    }
    record("touch " + std::to_string(contacts.size()));
    return result;
}

PointerDevice RecordingOS::create_synthetic_pointer_device(uint32_t pointer_type,
                                                           uint32_t max_count,
                                                           uint32_t feedback_mode) {
    record("pen_device " + std::to_string(pointer_type) + " " + std::to_string(max_count) + " " +
           std::to_string(feedback_mode));
    return pen_device;
}

bool RecordingOS::inject_synthetic_pointer_input(PointerDevice device, const PointerPenInfo& info) {
    {
        std::lock_guard lock(mutex_);
        pen_frames_.push_back(info);
        pen_devices_.push_back(device);
    }
    record("pen");
    return pen_inject_result;
}

std::string RecordingOS::last_error_text() {
    std::lock_guard lock(mutex_);
    return error_text;
}

void RecordingOS::beep(int frequency, int ms) { record("beep " + std::to_string(frequency) + " " + std::to_string(ms)); }

void RecordingOS::launch_url(const std::string& url, std::function<void()> failed) {
    record("open " + url);
    // `failed` runs on the caller's thread before this returns, with no lock held here, so it may
    // call back into this object.
    if (!launch_result) failed();
}

std::vector<std::string> RecordingOS::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::vector<PointerTouchInfo>> RecordingOS::touch_frames() const {
    std::lock_guard lock(mutex_);
    return touch_frames_;
}

std::vector<PointerPenInfo> RecordingOS::pen_frames() const {
    std::lock_guard lock(mutex_);
    return pen_frames_;
}

std::vector<PointerDevice> RecordingOS::pen_frame_devices() const {
    std::lock_guard lock(mutex_);
    return pen_devices_;
}

std::vector<std::chrono::steady_clock::time_point> RecordingOS::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

// Settings, the cursor and `key_downs_` survive, so `fail_key_down_after` counts from construction
// while `fail_key_up_at` counts from the last clear.
void RecordingOS::clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
    times_.clear();
    touch_frames_.clear();
    pen_frames_.clear();
    pen_devices_.clear();
    key_ups_ = 0;
}

}  // namespace zv::platform
