#pragma once
// The Linux backend: mouse, keyboard and monitors through X11 (XTest, RandR, _NET_WORKAREA),
// touch and pen through uinput devices. Connects to $DISPLAY on first use; every X11 call is
// made under one lock on a connection opened after XInitThreads.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "scripts/platform/os.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/uinput_devices.h"

typedef struct _XDisplay Display;

namespace zv::platform {

class X11OS : public OS {
public:
    X11OS();
    ~X11OS() override;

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
    // The X bell at that pitch and length; the server's own bell settings are put back after.
    void beep(int frequency, int ms) override;

protected:
    void launch_url(const std::string& url, std::function<void()> failed) override;

private:
    Display* display();  // call with mutex_ held
    void flush();
    // Keycode that types `keysym`, remapping a spare keycode when the keymap has none;
    // `shift` tells whether Shift is needed.
    unsigned keycode_for(unsigned long keysym, bool& shift);
    void send_key(unsigned long keysym, bool down);
    void send_button(unsigned button, bool down);
    Size root_size();

    std::mutex mutex_;
    Display* dpy_ = nullptr;
    long wheel_units_[2] = {0, 0};  // leftover wheel units below one notch, x and y
    std::vector<unsigned> spare_keycodes_;
    std::map<unsigned long, unsigned> remapped_;  // keysym -> spare keycode
    size_t next_spare_ = 0;
    bool spare_scanned_ = false;
    std::set<unsigned> shifted_;  // keycodes put down together with Shift

    std::unique_ptr<UinputDevice> touch_device_;
    TouchTranslator touch_translator_;
    struct PenDevice {
        std::unique_ptr<UinputDevice> device;
        PenTranslator translator;
    };
    std::vector<PenDevice> pens_;

    // Watches browser launches off the caller's thread, one after the other; created on the
    // first launch and joined when the backend goes.
    std::mutex launch_mutex_;
    std::unique_ptr<OutputWorker> launches_;
};

}  // namespace zv::platform
