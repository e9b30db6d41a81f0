#pragma once
// Pen output through one synthetic pen device: taps, stroke downs, stroke updates and ups, each
// one frame of one pointer record that keeps what earlier frames wrote. Pressure written into
// the record is held to 0..1024. When the device cannot be created, frames are skipped.
#include "scripts/platform/os.h"

namespace zv {

class Pen {
public:
    using Point = platform::Point;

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
