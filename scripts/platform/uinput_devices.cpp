/*
 * Presents touch and pen input to Linux through virtual evdev devices. The description functions
 * declare the axes and keys a device has; `UinputDevice::create` makes a device from such a
 * description and `write` sends it events. The translators produce those events from pointer
 * frames and remember the contacts or the tool between frames, so the frames of one device must
 * pass through one translator in order. The declared tracking id and pressure ranges are the ones
 * the translators keep to, so both sides must change together.
 */
#include "scripts/platform/uinput_devices.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace zv::platform {

namespace {
void add_abs(libevdev* dev, unsigned code, int minimum, int maximum, int resolution = 0) {
    input_absinfo info{};
    info.minimum = minimum;
    info.maximum = maximum;
    info.resolution = resolution;
    libevdev_enable_event_code(dev, EV_ABS, code, &info);
}

void add_key(libevdev* dev, unsigned code) { libevdev_enable_event_code(dev, EV_KEY, code, nullptr); }

// Axis ranges are inclusive: a width of 1920 gives a maximum of 1919, and an extent of 0 gives 0
// rather than -1.
int max_coordinate(int extent) { return std::max(extent - 1, 0); }

// A direct (on-screen) device covering `screen` that reports BTN_TOUCH and the given tools.
EvdevPtr direct_device(const char* name, Size screen, std::initializer_list<unsigned> tools) {
    EvdevPtr dev(libevdev_new());
    libevdev_set_name(dev.get(), name);
    libevdev_set_id_bustype(dev.get(), BUS_VIRTUAL);
    libevdev_enable_property(dev.get(), INPUT_PROP_DIRECT);
    libevdev_enable_event_type(dev.get(), EV_SYN);
    libevdev_enable_event_type(dev.get(), EV_KEY);
    add_key(dev.get(), BTN_TOUCH);
    for (unsigned tool : tools) add_key(dev.get(), tool);
    libevdev_enable_event_type(dev.get(), EV_ABS);
    add_abs(dev.get(), ABS_X, 0, max_coordinate(screen.width));
    add_abs(dev.get(), ABS_Y, 0, max_coordinate(screen.height));
    return dev;
}
}  // namespace

void EvdevDeleter::operator()(libevdev* dev) const { libevdev_free(dev); }

EvdevPtr make_touch_description(Size screen, int max_contacts) {
    EvdevPtr dev = direct_device("Zelvora touch", screen, {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP});
    add_abs(dev.get(), ABS_MT_SLOT, 0, std::max(max_contacts - 1, 0));
    add_abs(dev.get(), ABS_MT_TRACKING_ID, 0, 65535);
    add_abs(dev.get(), ABS_MT_POSITION_X, 0, max_coordinate(screen.width));
    add_abs(dev.get(), ABS_MT_POSITION_Y, 0, max_coordinate(screen.height));
    return dev;
}

EvdevPtr make_pen_description(Size screen) {
    EvdevPtr dev = direct_device("Zelvora pen", screen, {BTN_TOOL_PEN, BTN_TOOL_RUBBER});
    add_abs(dev.get(), ABS_PRESSURE, 0, 1024);
    return dev;
}

std::vector<InputEvent> TouchTranslator::translate(const std::vector<PointerTouchInfo>& contacts) {
    using namespace pointer;
    std::vector<InputEvent> out;
    for (const auto& c : contacts) {
        const auto slot = static_cast<int>(c.pointerInfo.pointerId);
        // New slots start at -1, meaning no contact: a pointer id of 3 on an empty table adds four
        // free slots.
        if (slot >= static_cast<int>(tracking_.size())) tracking_.resize(slot + 1, -1);
        const int flags = c.pointerInfo.pointerFlags;
        out.push_back({EV_ABS, ABS_MT_SLOT, slot});
        if (flags & POINTER_FLAG_UP) {
            // A tracking id of -1 ends the contact in the selected slot; an up for a slot that is
            // already free sends no second release.
            if (tracking_[slot] >= 0) out.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
            tracking_[slot] = -1;
            continue;
        }
        // A move in a free slot starts a contact just as a down does, and a down in a busy slot
        // gets a new id.
        if ((flags & POINTER_FLAG_DOWN) || tracking_[slot] < 0) {
            tracking_[slot] = next_tracking_id_;
            // Wraps inside the declared range: 65534 gives 65535, and 65535 gives 1.
            next_tracking_id_ = next_tracking_id_ % 65535 + 1;
            out.push_back({EV_ABS, ABS_MT_TRACKING_ID, tracking_[slot]});
        }
        out.push_back({EV_ABS, ABS_MT_POSITION_X, c.pointerInfo.ptPixelLocation.x});
        out.push_back({EV_ABS, ABS_MT_POSITION_Y, c.pointerInfo.ptPixelLocation.y});
    }
    // Counts over the whole table, so contacts held down but absent from this frame are included.
    const auto down = std::count_if(tracking_.begin(), tracking_.end(), [](int t) { return t >= 0; });
    // The first contact down also drives the single-touch axes.
    for (const auto& c : contacts) {
        const auto slot = c.pointerInfo.pointerId;
        if (slot < tracking_.size() && tracking_[slot] >= 0) {
            out.push_back({EV_ABS, ABS_X, c.pointerInfo.ptPixelLocation.x});
            out.push_back({EV_ABS, ABS_Y, c.pointerInfo.ptPixelLocation.y});
            break;
        }
    }
    out.push_back({EV_KEY, BTN_TOUCH, down > 0 ? 1 : 0});
    // The two tools exclude each other: when a second finger lands, BTN_TOOL_FINGER drops to 0 and
    // BTN_TOOL_DOUBLETAP rises to 1 in the same report.
    out.push_back({EV_KEY, BTN_TOOL_FINGER, down == 1 ? 1 : 0});
    out.push_back({EV_KEY, BTN_TOOL_DOUBLETAP, down >= 2 ? 1 : 0});
    out.push_back({EV_SYN, SYN_REPORT, 0});
    return out;
}

std::vector<InputEvent> PenTranslator::translate(const PointerPenInfo& info) {
    using namespace pointer;
    std::vector<InputEvent> out;
    const int flags = info.pointerInfo.pointerFlags;
    // Clamped while still unsigned, so a huge value becomes 1024 instead of turning negative in
    // the cast.
    const int pressure = static_cast<int>(std::min<uint32_t>(info.pressure, 1024));
    if (flags & POINTER_FLAG_UP) {
        out.push_back({EV_ABS, ABS_PRESSURE, 0});
        out.push_back({EV_KEY, BTN_TOUCH, 0});
        if (tool_) out.push_back({EV_KEY, static_cast<uint16_t>(tool_), 0});
        tool_ = 0;
    } else {
        const int tool = (info.penFlags & PEN_FLAG_ERASER) ? BTN_TOOL_RUBBER : BTN_TOOL_PEN;
        // A tool in use is exchanged only on a down; an eraser flag that flips in mid-stroke
        // leaves it as it was.
        if (tool_ && tool_ != tool && (flags & POINTER_FLAG_DOWN)) {
            out.push_back({EV_KEY, static_cast<uint16_t>(tool_), 0});
            tool_ = 0;
        }
        if (!tool_) {
            tool_ = tool;
            out.push_back({EV_KEY, static_cast<uint16_t>(tool_), 1});
        }
        out.push_back({EV_ABS, ABS_X, info.pointerInfo.ptPixelLocation.x});
        out.push_back({EV_ABS, ABS_Y, info.pointerInfo.ptPixelLocation.y});
        out.push_back({EV_ABS, ABS_PRESSURE, pressure});
        // A hovering pen keeps its tool at 1 with touch at 0.
        out.push_back({EV_KEY, BTN_TOUCH, (flags & POINTER_FLAG_INCONTACT) ? 1 : 0});
    }
    out.push_back({EV_SYN, SYN_REPORT, 0});
    return out;
}

std::unique_ptr<UinputDevice> UinputDevice::create(const libevdev* description, std::string& error) {
    libevdev_uinput* device = nullptr;
    // Managed mode lets libevdev open and close the uinput node itself. Errors come back as
    // negative errno values, hence the sign change for `strerror`.
    const int rc = libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED,
                                                      &device);
    if (rc != 0) {
        error = std::strerror(-rc);
        return nullptr;
    }
    return std::unique_ptr<UinputDevice>(new UinputDevice(device));
}

UinputDevice::~UinputDevice() { libevdev_uinput_destroy(device_); }

// Stops at the first failure; the events before it have already been written, without the
// SYN_REPORT that would close their frame.
bool UinputDevice::write(const std::vector<InputEvent>& events, std::string& error) {
    for (const auto& e : events) {
        const int rc = libevdev_uinput_write_event(device_, e.type, e.code, e.value);
        if (rc != 0) {
            error = std::strerror(-rc);
            return false;
        }
    }
    return true;
}

}  // namespace zv::platform
