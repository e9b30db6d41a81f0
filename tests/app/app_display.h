#pragma once
// The X server of this test program. HighGUI binds to one display for the life of the process,
// so every test here shares one private server.
#include <cstdlib>

#include "tests/support/xvfb.h"

namespace zv::test {

inline Xvfb& app_display() {
    static Xvfb server((unsetenv("QT_QPA_PLATFORM"), "1024x768x24"));
    return server;
}

}  // namespace zv::test
