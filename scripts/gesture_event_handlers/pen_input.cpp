/*
 * Drives a synthetic pen by rewriting one pointer record and injecting it as a frame. A stroke is
 * pendown, then update_pen_info as the pen moves, then penup; pentap sends only the down frame and
 * leaves the up to penup. Because the record persists, the eraser flag chosen at the down also
 * goes out with the updates and the up.
 */
#include "scripts/gesture_event_handlers/pen_input.h"

#include <algorithm>
#include <iostream>

namespace zv {

using namespace platform::pointer;

namespace {

// Clamped while still signed: -5 becomes 0 and 1500 becomes 1024, whereas casting first would turn
// -5 into a huge unsigned number.
uint32_t held_pressure(long pressure) {
    return static_cast<uint32_t>(std::clamp(pressure, 0L, Pen::MAX_PRESSURE));
}
}  // namespace

Pen::Pen() {
    auto& info = pointerTypeInfo.pointerInfo;
    info.pointerType = PT_PEN;
    info.pointerId = 0;
    info.frameId = 0;
    info.pointerFlags = 0;
    info.ptPixelLocation = {950, 540};
    pointerTypeInfo.penFlags = PEN_FLAG_NONE;
    pointerTypeInfo.penMask = PEN_MASK_PRESSURE;
    pointerTypeInfo.pressure = 1000;

    auto& os = platform::os();
    // A zero handle means creation failed. The object stays usable: the methods still fill the
    // record and move the mouse, but inject nothing.
    dev = os.create_synthetic_pointer_device(PT_PEN, 1, POINTER_FEEDBACK_DEFAULT);
    if (dev != 0)
        std::cout << "Initalised Pen Input" << std::endl;
    else
        std::cout << "Failed with Error: " << os.last_error_text() << std::endl;
}

bool Pen::send() { return platform::os().inject_synthetic_pointer_input(dev, pointerTypeInfo); }

// Only fills the record for a down frame; the caller sends it.
void Pen::write(Point coordinates, long pressure, bool erase) {
    pointerTypeInfo.penFlags = erase ? PEN_FLAG_ERASER : PEN_FLAG_NONE;
    pointerTypeInfo.pointerInfo.ptPixelLocation = coordinates;
    pointerTypeInfo.pressure = held_pressure(pressure);
    pointerTypeInfo.penMask = PEN_MASK_PRESSURE;
    pointerTypeInfo.pointerInfo.pointerFlags = DOWN_FLAGS;
}

void Pen::pentap(Point coordinates, long pressure, bool erase) {
    write(coordinates, pressure, erase);
    if (dev != 0) {
        if (!send())
            std::cout << "Failed with Error: " << platform::os().last_error_text() << std::endl;
        else
            std::cout << "Pen Down Succeeded!" << std::endl;
    }
    mousejiggle(coordinates);
}

void Pen::pendown(Point coordinates, long pressure, bool erase) {
    write(coordinates, pressure, erase);
    if (dev != 0) send();
    // Changed only after the send, or the down would go out as an update.
    pointerTypeInfo.pointerInfo.pointerFlags = UPDATE_FLAGS;
}

void Pen::update_pen_info(Point coordinates, long pressure) {
    pointerTypeInfo.pointerInfo.pointerFlags = UPDATE_FLAGS;
    pointerTypeInfo.pressure = held_pressure(pressure);
    pointerTypeInfo.pointerInfo.ptPixelLocation = coordinates;
    if (dev != 0) send();
}

void Pen::penup(Point coordinates) {
    // Location and pressure stay those of the last frame; the coordinates passed in only place the
    // mouse cursor.
    pointerTypeInfo.pointerInfo.pointerFlags = UP_FLAGS;
    if (dev != 0) {
        send();
        std::cout << "released pen" << std::endl;
    }
    mousejiggle(coordinates);
}

void Pen::mousejiggle(Point coordinates) { platform::os().direct_move_to(coordinates.x, coordinates.y); }

}  // namespace zv
