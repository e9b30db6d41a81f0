#pragma once
// Linux touch and pen output: virtual uinput devices (through libevdev) that take the same
// records as the Windows pointer-injection calls. The device descriptions and the record ->
// evdev translation are separate from opening /dev/uinput, so they can be checked anywhere.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scripts/platform/os.h"

struct libevdev;
struct libevdev_uinput;

namespace zv::platform {

struct InputEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
    bool operator==(const InputEvent&) const = default;
};

struct EvdevDeleter {
    void operator()(libevdev* dev) const;
};
using EvdevPtr = std::unique_ptr<libevdev, EvdevDeleter>;

// A direct multitouch screen covering `screen` with `max_contacts` slots.
EvdevPtr make_touch_description(Size screen, int max_contacts);
// A direct pen tablet covering `screen`, pressure 0..1024, with an eraser tool.
EvdevPtr make_pen_description(Size screen);

// Turns touch frames into evdev events; remembers which slots are down.
class TouchTranslator {
public:
    std::vector<InputEvent> translate(const std::vector<PointerTouchInfo>& contacts);

private:
    std::vector<int> tracking_;  // tracking id per slot, -1 when up
    int next_tracking_id_ = 1;
};

// Turns pen frames into evdev events; remembers the tool in contact.
class PenTranslator {
public:
    std::vector<InputEvent> translate(const PointerPenInfo& info);

private:
    int tool_ = 0;  // BTN_TOOL_PEN / BTN_TOOL_RUBBER while in range, 0 otherwise
};

// An open uinput device; `create` gives null and the system's text on failure.
class UinputDevice {
public:
    static std::unique_ptr<UinputDevice> create(const libevdev* description, std::string& error);
    ~UinputDevice();
    // False (with the system's text) when a write fails.
    bool write(const std::vector<InputEvent>& events, std::string& error);

private:
    explicit UinputDevice(libevdev_uinput* device) : device_(device) {}
    libevdev_uinput* device_;
};

}  // namespace zv::platform
