#pragma once
// Pen output through one synthetic pen device: taps, stroke downs, stroke updates and ups, each
// one frame of one pointer record that keeps what earlier frames wrote. Pressure written into
// the record is held to 0..1024. When the device cannot be created, frames are skipped.
#include "scripts/platform/os.h"

namespace zv {

class Pen {
public:
    using Point = platform::Point;

    static constexpr uint32_t PT_PEN = platform::pointer::PT_PEN;
    static constexpr uint32_t POINTER_FEEDBACK_DEFAULT = platform::pointer::POINTER_FEEDBACK_DEFAULT;
    static constexpr int32_t POINTER_FLAG_INRANGE = platform::pointer::POINTER_FLAG_INRANGE;
    static constexpr int32_t POINTER_FLAG_INCONTACT = platform::pointer::POINTER_FLAG_INCONTACT;
    static constexpr int32_t POINTER_FLAG_DOWN = platform::pointer::POINTER_FLAG_DOWN;
    static constexpr int32_t POINTER_FLAG_UPDATE = platform::pointer::POINTER_FLAG_UPDATE;
    static constexpr int32_t POINTER_FLAG_UP = platform::pointer::POINTER_FLAG_UP;
    static constexpr uint32_t PEN_FLAG_NONE = platform::pointer::PEN_FLAG_NONE;
    static constexpr uint32_t PEN_FLAG_ERASER = platform::pointer::PEN_FLAG_ERASER;
    static constexpr uint32_t PEN_MASK_PRESSURE = platform::pointer::PEN_MASK_PRESSURE;
    static constexpr long MAX_PRESSURE = 1024;

    Pen();

    void pentap(Point coordinates, long pressure, bool erase);
    void pendown(Point coordinates, long pressure, bool erase);
    void update_pen_info(Point coordinates, long pressure);
    void penup(Point coordinates);
    void mousejiggle(Point coordinates);

    const platform::PointerPenInfo& record() const { return pointerTypeInfo; }
    platform::PointerDevice device() const { return dev; }

private:
    bool send();
    void write(Point coordinates, long pressure, bool erase);

    platform::PointerDevice dev = 0;
    platform::PointerPenInfo pointerTypeInfo;
};

}  // namespace zv
